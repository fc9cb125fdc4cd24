// The main window's serial port: opened at creation, the baud and port lists, a lost port.
#include <gtest/gtest.h>
#include <termios.h>

#include <QAbstractItemView>
#include <QWindow>

#include "serial/CommLineFactory.h"
#include "support/FakeNetLine.h"
#include "support/GuiSupport.h"
#include "support/PtyLink.h"

namespace {

using gui::Bytes;
using gui::Panel;

const Bytes kTeleP{0xA0, 0x00, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x2F};
const Bytes kStopP{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};
const Bytes kTeleAndStop = gui::concat({kTeleP, kStopP});

void tele(Panel& panel) {
  QTest::mouseClick(panel.in1("Button8"), Qt::LeftButton);
}

TEST(MainWindowLink, PortThatWillNotOpenIsReportedOnceAndTheWindowStillComes) {
  Panel panel(gui::shippedLikeCheck(), [](const QString&) { return QString(); });
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  gui::runFor(std::chrono::milliseconds(100));
  ASSERT_EQ(panel.boxes.seen().size(), 1u);
  EXPECT_EQ(panel.boxes.seen().front().text, "Error opening serial port.");
  EXPECT_EQ(panel.boxes.seen().front().title, application::Title());
  EXPECT_TRUE(panel.form1->isVisible());
  EXPECT_EQ(panel.in1<QComboBox>("address")->count(), 255);  // created before the port failed
  EXPECT_FALSE(panel.form1->Comm1.IsOpen());
  // The panel works without sending.
  panel.logIn();
  ASSERT_TRUE(panel.form1->isEnabled());
  tele(panel);
  EXPECT_TRUE(panel.quiet().empty());
}

TEST(MainWindowLink, OpenAt9600AndTheBaudListReprogramsTheOpenPort) {
  Panel panel;
  panel.logIn();
  EXPECT_EQ(outputSpeedOf(panel.pty.slaveFd()), B9600);
  auto* bps = panel.in1<QComboBox>("bps");
  bps->setFocus();
  QTest::keyClick(bps, Qt::Key_Up);  // 4800
  EXPECT_EQ(bps->currentText(), "4800");
  EXPECT_EQ(outputSpeedOf(panel.pty.slaveFd()), B4800);
  bps->setCurrentIndex(0);
  EXPECT_EQ(outputSpeedOf(panel.pty.slaveFd()), B1200);
  EXPECT_TRUE(panel.form1->Comm1.IsOpen());
  tele(panel);
  EXPECT_EQ(panel.quiet(), kTeleAndStop);
}

// Chooses an entry of the port list through its popup, as a click would: choosing the entry
// that is already shown counts too.
void choosePort(Panel& panel, int index) {
  auto* com = panel.in1<QComboBox>("com");
  com->showPopup();
  QAbstractItemView* view = com->view();
  view->setCurrentIndex(view->model()->index(index, 0));
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_TRUE(gui::eventually([&] { return !view->isVisible(); }));
}

TEST(MainWindowLink, ThePortListOpensTheChosenPort) {
  PtyPair com1;
  PtyPair com2;
  Panel panel(gui::shippedLikeCheck(), [&](const QString& name) {
    if (name == "COM1") {
      return QString::fromStdString(com1.slavePath());
    }
    return name == "COM2" ? QString::fromStdString(com2.slavePath()) : QString();
  });
  panel.logIn();
  auto* com = panel.in1<QComboBox>("com");
  tele(panel);
  EXPECT_EQ(com1.readUntilQuiet(), kTeleAndStop);

  com->setFocus();
  QTest::keyClick(com, Qt::Key_Down);  // COM2
  tele(panel);
  EXPECT_EQ(com2.readUntilQuiet(), kTeleAndStop);
  EXPECT_TRUE(com1.readUntilQuiet().empty());

  QTest::keyClick(com, Qt::Key_Down);  // COM3: nothing there
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_EQ(panel.boxes.seen().back().text, "Error opening serial port.");
  EXPECT_EQ(com->currentText(), "COM2");  // back on the port in use
  ASSERT_TRUE(gui::eventually([] { return QApplication::activeModalWidget() == nullptr; }));
  tele(panel);
  EXPECT_EQ(com2.readUntilQuiet(), kTeleAndStop);
  EXPECT_TRUE(com1.readUntilQuiet().empty());

  choosePort(panel, 0);
  tele(panel);
  EXPECT_EQ(com1.readUntilQuiet(), kTeleAndStop);
  EXPECT_TRUE(com2.readUntilQuiet().empty());
}

// A slip of the wheel onto an absent port leaves the camera reachable.
TEST(MainWindowLink, AChoiceThatFailsKeepsThePortThatWorks) {
  Panel panel;  // COM1 only
  panel.logIn();
  choosePort(panel, 1);  // COM2: nothing there
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_EQ(panel.boxes.texts(), QStringList{"Error opening serial port."});
  ASSERT_TRUE(gui::eventually([] { return QApplication::activeModalWidget() == nullptr; }));
  EXPECT_EQ(panel.in1<QComboBox>("com")->currentText(), "COM1");

  QTest::mouseClick(panel.in1("Button17"), Qt::LeftButton);  // 调用: call preset 1
  const Bytes kCallPreset1P{0xA0, 0x00, 0x00, 0x07, 0x00, 0x01, 0xAF, 0x09};
  EXPECT_EQ(panel.quiet(), kCallPreset1P);
}

// A network port comes up in the background; until it does, and when it never does, the port
// in use goes on. The network line is a stand-in driven by the test.
TEST(MainWindowLink, ANetworkPortThatNeverComesUpIsReportedAndTheOldPortGoesOn) {
  PtyPair com1;
  std::vector<FakeNetLine*> lines;  // outlives the panel, whose lines take themselves off it
  Panel panel(gui::shippedLikeCheck(), [&](const QString& name) {
    if (name == "COM1") {
      return QString::fromStdString(com1.slavePath());
    }
    return name == "COM2" ? QStringLiteral("tcp://127.0.0.1:4001") : QString();
  });
  panel.form1->Comm1.setLineFactory([&](const PortAddress& address, QObject* parent) {
    if (address.isNetwork()) {
      return std::unique_ptr<CommLine>(std::make_unique<FakeNetLine>(address, parent, lines));
    }
    return makeCommLine(address, parent);
  });
  panel.logIn();
  auto* com = panel.in1<QComboBox>("com");

  choosePort(panel, 1);  // COM2
  ASSERT_EQ(lines.size(), 1U);
  tele(panel);
  // COM1's line is still the one in use, but COM2 is the port chosen: its camera's frames must
  // not reach COM1's bus.
  EXPECT_TRUE(com1.readUntilQuiet().empty()) << "nothing goes to COM1 while COM2 comes up";
  lines.back()->fail();
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_EQ(panel.boxes.texts(), QStringList{"Error opening serial port."});
  ASSERT_TRUE(gui::eventually([] { return QApplication::activeModalWidget() == nullptr; }));
  EXPECT_EQ(com->currentText(), "COM1");
  tele(panel);
  EXPECT_EQ(com1.readUntilQuiet(), kTeleAndStop);
}

TEST(MainWindowLink, ALostPortIsReportedAndChoosingItAgainReopensIt) {
  Panel panel;
  panel.logIn();
  // What the port does when it fails for good: closes itself, then says so.
  panel.form1->Comm1.Close();
  emit panel.form1->Comm1.portLost();
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_EQ(panel.boxes.seen().front().text,
            "The serial port was lost. It opens again by itself when it returns, or choose it in "
            "the port list.");
  ASSERT_TRUE(gui::eventually([] { return QApplication::activeModalWidget() == nullptr; }));
  tele(panel);
  EXPECT_TRUE(panel.quiet().empty());

  choosePort(panel, 0);
  tele(panel);
  EXPECT_EQ(panel.quiet(), kTeleAndStop);
  EXPECT_EQ(panel.boxes.seen().size(), 1u);
}

TEST(MainWindowLink, ClosingThePanelReleasesThePort) {
  Panel panel;
  panel.logIn();
  panel.form1->windowHandle()->close();  // as the window manager's close button does
  ASSERT_TRUE(gui::eventually([&] { return !panel.form1->isVisible(); }));
  EXPECT_FALSE(panel.form1->Comm1.IsOpen());
  TComm other;
  other.setPortResolver(
      [&](const QString&) { return QString::fromStdString(panel.pty.slavePath()); });
  EXPECT_NO_THROW(other.Open());
}

// The real link underneath: an unplugged adapter, and a close in the middle of a hold.
TEST(MainWindowLink, UnpluggedPortIsReportedOnce) {
  PtyPair camera;
  PtyLink link(camera);
  gui::Panel panel(gui::shippedLikeCheck(),
                   [&](const QString& name) { return name == "COM1" ? link.path() : QString(); });
  panel.logIn();
  // An adapter unplugged takes its device name with it; a pty's number, once freed, may be
  // another test's next pty, which the panel would then rightly open and lose again.
  link.remove();
  camera.closeSlave();
  camera.closeMaster();
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  gui::runFor(std::chrono::milliseconds(700));
  EXPECT_EQ(panel.boxes.texts(), QStringList{"The serial port was lost. It opens again by itself "
                                             "when it returns, or choose it in the port list."});
  EXPECT_FALSE(panel.form1->Comm1.IsOpen());
}

TEST(MainWindowLink, ClosingWhileHoldingStopsTheCameraFirst) {
  gui::Panel panel;
  panel.logIn();
  QTest::mousePress(panel.in1("Button8"), Qt::LeftButton);
  EXPECT_EQ(panel.frames(8), kTeleP);
  panel.form1->close();
  EXPECT_FALSE(panel.form1->Comm1.IsOpen());
  EXPECT_EQ(panel.quiet(), kStopP);
}
}  // namespace
