// The Cameras window on the real panel, driven by key events, COM1 and COM2 on pseudo-terminals.
// Frames worked by hand:
//   Pelco D: FF <address> <data 1..4> <sum of bytes 1..5, low byte>
//   Pelco P: A0 <address - 1> <data 1..4> AF <XOR of bytes 0..6>   (A0 ^ AF = 0F)
// Presets are 00 <03 set, 05 clear, 07 call> 00 N; up is 00 08 00 <tilt speed>; stop 00 00 00 00.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QLockFile>
#include <QMenu>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>

#include "support/GuiSupport.h"
#include "support/HexBytes.h"
#include "support/Ser2net.h"
#include "ui/CamerasWindow.h"

namespace {

using namespace std::chrono_literals;
using gui::Bytes;
using gui::Panel;

const QByteArray kSite =
    "[COM1.3]\nName=Gate\nPreset1=One\nPreset128=Mid\nPreset200=High\nPreset255=Top\n"
    "[COM2.7]\nName=Yard\nPreset12=Dock\n";

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `answer` on the next modal dialog named `name` once it is open.
void whenDialog(const char* name, std::function<void(QDialog*)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, name, answer = std::move(answer)] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog != nullptr && dialog->objectName() == QLatin1String(name) && dialog->isVisible()) {
      timer->stop();
      timer->deleteLater();
      answer(dialog);
    }
  });
  timer->start();
}

class CamerasWindowTest : public ::testing::Test {
 protected:
  CamerasWindowTest()
      : panel(gui::shippedLikeCheck(), [this](const QString& name) {
          if (name == "COM1") {
            return QString::fromStdString(panel.pty.slavePath());
          }
          if (name != "COM2") {
            return QString();
          }
          return !com2Url.isEmpty() ? com2Url : QString::fromStdString(com2.slavePath());
        }) {}

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    user = dir.filePath("user/cameras.conf");
    QDir().mkpath(dir.filePath("user"));
    QFile f(user);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kSite);
    f.close();
    panel.form1->useCameraFiles({user, {}});
  }

  void logIn() {
    panel.logIn();
    ASSERT_TRUE(gui::eventually([&] { return panel.form1->isEnabled(); }));
    panel.form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.form1.get()));
    panel.quiet();
  }
  void protocol(int index) { panel.in1<QComboBox>("protocol")->setCurrentIndex(index); }

  // F2 on the panel, as the operator presses it.
  CamerasWindow* pressF2() {
    QTest::keyClick(panel.form1.get(), Qt::Key_F2);
    CamerasWindow* w = panel.form1->camerasWindow();
    EXPECT_TRUE(gui::eventually([&] { return w->isVisible() && w->isActiveWindow(); }));
    EXPECT_TRUE(gui::eventually([&] { return w->filterBox()->hasFocus(); }));
    return w;
  }
  void typeFilter(CamerasWindow* w, const QString& text) {
    w->filterBox()->selectAll();
    QTest::keyClicks(w->filterBox(), text);
  }

  QString note(CamerasWindow* w) const { return w->findChild<QLabel*>("note")->text(); }
  // Ctrl+S in the window, the dialog answered with `name` after `meanwhile` ran.
  void saveAs(CamerasWindow* w, const QString& name, const std::function<void()>& meanwhile = {}) {
    whenDialog("savePreset", [name, meanwhile](QDialog* d) {
      if (meanwhile) {
        meanwhile();
      }
      QTest::keyClicks(d->findChild<QLineEdit*>("name"), name);
      QTest::keyClick(d->findChild<QLineEdit*>("name"), Qt::Key_Return);
    });
    QTest::keyClick(w->filterBox(), Qt::Key_S, Qt::ControlModifier);
  }

  PtyPair com2;
  QString com2Url;  // COM2's [ports] value instead of its pty, when set
  Panel panel;
  QTemporaryDir dir;
  QString user;
};

TEST_F(CamerasWindowTest, IsShutBeforeTheLoginAndOpensWithF2After) {
  // Before the login the panel takes no F2, and a window made then is disabled with it.
  QTest::keyClick(panel.form1.get(), Qt::Key_F2);
  CamerasWindow* w = panel.form1->camerasWindow();
  EXPECT_FALSE(w->isVisible());
  w->show();
  EXPECT_FALSE(w->isEnabled());
  EXPECT_FALSE(w->filterBox()->isEnabled());
  w->hide();
  logIn();
  EXPECT_TRUE(w->isEnabled());
  ASSERT_EQ(pressF2(), w);
  EXPECT_EQ(w->windowTitle(), "Cameras");
  EXPECT_TRUE(w->filterBox()->property("kelvarinKeepsKeys").toBool());
  EXPECT_TRUE(w->list()->property("kelvarinKeepsKeys").toBool());
  // Sorted by port and address, each camera's presets below it.
  QStringList rows;
  for (int r = 0; r < w->model().rowCount(); ++r) {
    rows << w->model().rowAt(r)->camera.text() + "/" + QString::number(w->model().rowAt(r)->preset);
  }
  EXPECT_EQ(rows, (QStringList{"COM1.1/0", "COM1.3/0", "COM1.3/1", "COM1.3/128", "COM1.3/200",
                               "COM1.3/255", "COM2.7/0", "COM2.7/12"}));
  // Esc returns to the panel; closing the window leaves the panel open.
  QTest::keyClick(w->filterBox(), Qt::Key_Escape);
  EXPECT_TRUE(gui::eventually([&] { return panel.form1->isActiveWindow(); }));
  w->close();
  EXPECT_TRUE(panel.form1->isVisible());
  EXPECT_TRUE(panel.quiet().empty());
}

TEST_F(CamerasWindowTest, TheFilterNarrowsByNameAndNumber) {
  logIn();
  CamerasWindow* w = pressF2();
  typeFilter(w, "YARD");
  EXPECT_EQ(w->model().rowCount(), 2);
  typeFilter(w, "20");  // preset 200 only; its camera shows above it
  ASSERT_EQ(w->model().rowCount(), 2);
  EXPECT_EQ(w->model().rowAt(0)->preset, 0);
  EXPECT_EQ(w->model().rowAt(1)->preset, 200);
  EXPECT_EQ(w->model().firstMatch(), 1);
  typeFilter(w, "COM2.7");
  EXPECT_EQ(w->model().rowCount(), 2);
  typeFilter(w, "nothing like it");
  EXPECT_EQ(w->model().rowCount(), 0);
  QTest::keyClick(w->filterBox(), Qt::Key_Return);  // acts on nothing
  EXPECT_TRUE(panel.quiet().empty());
}

TEST_F(CamerasWindowTest, EnterOnACameraStopsTheOneMovingThenTheNextFrameGoesToTheNewOne) {
  logIn();
  // A camera moving before: COM1, address 1, up at 32 (a stick's hold).
  panel.form1->motion().Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{0, 32});
  EXPECT_EQ(hexText(panel.frames(8)), "A0 00 00 08 00 20 AF 27");
  CamerasWindow* w = pressF2();
  typeFilter(w, "yard");
  QTest::keyClick(w->filterBox(), Qt::Key_Return);
  EXPECT_EQ(panel.in1<QComboBox>("com")->currentText(), "COM2");
  EXPECT_EQ(panel.in1<QComboBox>("address")->currentText(), "7");
  // The stop went to the camera that moved, on its own port, and nothing else there after it.
  const Bytes old = panel.quiet();
  ASSERT_GE(old.size(), 8U);
  EXPECT_EQ(hexText(Bytes(old.end() - 8, old.end())), "A0 00 00 00 00 00 AF 0F");
  // The hold goes on at the next tick, on COM2 to address 7; its release stops that camera.
  EXPECT_EQ(hexText(com2.read(8, 2s)), "A0 06 00 08 00 20 AF 21");
  panel.form1->motion().Release(MoveInput::Stick);
  const Bytes rest = com2.readUntilQuiet();
  ASSERT_GE(rest.size(), 8U);
  EXPECT_EQ(hexText(Bytes(rest.end() - 8, rest.end())), "A0 06 00 00 00 00 AF 09");
  EXPECT_TRUE(panel.quiet().empty());
}

struct CallCase {
  int protocol;
  const char* filter;
  const char* frame;
};

class CallPreset : public CamerasWindowTest, public ::testing::WithParamInterface<CallCase> {};

TEST_P(CallPreset, EnterOnAPresetSendsItsCallFrame) {
  logIn();
  protocol(GetParam().protocol);
  panel.quiet();
  CamerasWindow* w = pressF2();
  typeFilter(w, GetParam().filter);
  QTest::keyClick(w->filterBox(), Qt::Key_Return);
  EXPECT_EQ(panel.in1<QComboBox>("address")->currentText(), "3");
  EXPECT_EQ(hexText(panel.quiet()), GetParam().frame);
  // The preset box keeps its own rule and its value: the window does not go through it.
  EXPECT_EQ(panel.in1<QLineEdit>("Edit1")->text(), "1");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, CallPreset, ::testing::Values(
    CallCase{0, "one",  "FF 03 00 07 00 01 0B"},
    CallCase{0, "mid",  "FF 03 00 07 00 80 8A"},
    CallCase{0, "high", "FF 03 00 07 00 C8 D2"},
    CallCase{0, "top",  "FF 03 00 07 00 FF 09"},
    CallCase{1, "one",  "A0 02 00 07 00 01 AF 0B"},
    CallCase{1, "mid",  "A0 02 00 07 00 80 AF 8A"},
    CallCase{1, "high", "A0 02 00 07 00 C8 AF C2"},
    CallCase{1, "top",  "A0 02 00 07 00 FF AF F5"}));
// clang-format on

TEST_F(CamerasWindowTest, DownAndUpMoveInTheListAndEnterCalls) {
  logIn();
  protocol(0);
  CamerasWindow* w = pressF2();
  typeFilter(w, "gate");
  QTest::keyClick(w->filterBox(), Qt::Key_Down);
  ASSERT_TRUE(w->list()->hasFocus());
  QTest::keyClick(w->list(), Qt::Key_Down);
  QTest::keyClick(w->list(), Qt::Key_Down);
  QTest::keyClick(w->list(), Qt::Key_Up);  // preset 1
  QTest::keyClick(w->list(), Qt::Key_Return);
  EXPECT_EQ(hexText(panel.quiet()), "FF 03 00 07 00 01 0B");
  // Double-click does what Enter does: here on the camera row, which chooses it.
  QTest::keyClick(w->list(), Qt::Key_Up);
  QTest::keyClick(w->list(), Qt::Key_Up);  // back in the filter from the first row
  EXPECT_TRUE(w->filterBox()->hasFocus());
  panel.in1<QComboBox>("address")->setCurrentIndex(0);
  const QRect first = w->list()->visualRect(w->model().index(0));
  ASSERT_TRUE(first.isValid());
  ASSERT_EQ(w->list()->indexAt(first.center()).row(), 0);
  // The press that starts a double-click comes first, as a mouse sends it.
  QTest::mouseClick(w->list()->viewport(), Qt::LeftButton, {}, first.center());
  QTest::mouseDClick(w->list()->viewport(), Qt::LeftButton, {}, first.center());
  EXPECT_EQ(panel.in1<QComboBox>("address")->currentText(), "3");
  EXPECT_TRUE(panel.quiet().empty());
}

TEST_F(CamerasWindowTest, SaveRenameAndClearSendTheirFramesAndKeepTheFile) {
  logIn();
  protocol(0);
  CamerasWindow* w = pressF2();
  typeFilter(w, "gate");
  QTest::keyClick(w->filterBox(), Qt::Key_Return);  // COM1.3 chosen
  EXPECT_TRUE(panel.quiet().empty());

  int offered = 0;
  whenDialog("savePreset", [&](QDialog* d) {
    offered = d->findChild<QSpinBox*>("number")->value();
    // Qt Test types Latin-1 only; the Chinese part goes in as an input method would put it.
    QTest::keyClicks(d->findChild<QLineEdit*>("name"), "Roof ");
    d->findChild<QLineEdit*>("name")->insert(QString::fromUtf8("屋顶"));
    QTest::keyClick(d->findChild<QLineEdit*>("name"), Qt::Key_Return);
  });
  QTest::keyClick(w->list(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(offered, 2);  // 1 has a name already
  EXPECT_EQ(hexText(panel.quiet()), "FF 03 00 03 00 02 08");
  EXPECT_TRUE(readFile(user).contains(QString::fromUtf8("Preset2=Roof 屋顶\n").toUtf8()));
  const int row = w->model().find(CameraKey{1, 3}, 2);
  ASSERT_GE(row, 0);

  whenDialog("rename", [](QDialog* d) {
    auto* input = qobject_cast<QInputDialog*>(d);
    input->setTextValue("Roof top");
    input->accept();
  });
  w->renameRow(row);
  EXPECT_TRUE(panel.quiet().empty());  // a rename sends nothing
  EXPECT_TRUE(readFile(user).contains("Preset2=Roof top\n"));

  w->list()->setFocus();
  w->list()->setCurrentIndex(w->model().index(w->model().find(CameraKey{1, 3}, 2)));
  panel.boxes.answerWith("&Yes");
  QTest::keyClick(w->list(), Qt::Key_Delete);
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_TRUE(panel.boxes.seen().back().text.contains("Clear preset 2"));
  EXPECT_EQ(hexText(panel.quiet()), "FF 03 00 05 00 02 0A");
  EXPECT_FALSE(readFile(user).contains("Preset2="));
  EXPECT_TRUE(readFile(user).contains("Preset1=One\n"));
  EXPECT_EQ(w->model().find(CameraKey{1, 3}, 2), -1);
}

TEST_F(CamerasWindowTest, ClearAnsweredNoChangesNothing) {
  logIn();
  protocol(0);
  CamerasWindow* w = pressF2();
  typeFilter(w, "dock");
  QTest::keyClick(w->filterBox(), Qt::Key_Down);
  QTest::keyClick(w->list(), Qt::Key_Down);
  panel.boxes.answerWith("&No");
  QTest::keyClick(w->list(), Qt::Key_Delete);
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_TRUE(panel.quiet().empty());
  EXPECT_TRUE(com2.readUntilQuiet().empty());
  EXPECT_EQ(readFile(user), kSite);
}

TEST_F(CamerasWindowTest, UnderB01ChoosingWorksAndPresetsSendNothing) {
  logIn();
  protocol(2);
  CamerasWindow* w = pressF2();
  typeFilter(w, "dock");
  QTest::keyClick(w->filterBox(), Qt::Key_Return);
  EXPECT_EQ(panel.in1<QComboBox>("com")->currentText(), "COM2");
  EXPECT_EQ(panel.in1<QComboBox>("address")->currentText(), "7");
  whenDialog("savePreset", [](QDialog* d) {
    QTest::keyClicks(d->findChild<QLineEdit*>("name"), "Pier");
    QTest::keyClick(d->findChild<QLineEdit*>("name"), Qt::Key_Return);
  });
  QTest::keyClick(w->filterBox(), Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(com2.readUntilQuiet().empty());
  EXPECT_TRUE(panel.quiet().empty());
  EXPECT_EQ(readFile(user), kSite);
}

TEST_F(CamerasWindowTest, TheBackgroundsMenuOpensIt) {
  logIn();
  QTimer::singleShot(50, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().front()->text(), "Cameras and presets...");
    menu->actions().front()->trigger();
    menu->close();
  });
  // A point of the background: left of the first list.
  const QPoint at(4, 4);
  ASSERT_EQ(panel.form1->childAt(at), nullptr);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, panel.form1->mapToGlobal(at));
  QApplication::sendEvent(panel.form1.get(), &event);
  EXPECT_TRUE(gui::eventually([&] { return panel.form1->camerasWindow()->isVisible(); }));
}

TEST_F(CamerasWindowTest, ShowAtStartOpensItAtTheLogin) {
  panel.form1->showCamerasAtStart(true);
  gui::runFor(50ms);
  logIn();
  EXPECT_TRUE(gui::eventually([&] { return panel.form1->camerasWindow()->isVisible(); }));
}

// The names are read at start: what the file refuses is in the start's report (the box before
// the login), and later edits that refuse a line show in the window's note, never in a box in
// front of a hold.
TEST_F(CamerasWindowTest, ARefusedFileIsReportedAtStartAndLaterOnesInTheNote) {
  QFile f(user);
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write("Preset12=again\n");
  f.close();
  const QByteArray before = readFile(user);
  const QString report = panel.form1->loadCameraNames();
  EXPECT_TRUE(report.contains(user + " line 10: duplicate Preset12")) << report.toStdString();
  EXPECT_TRUE(report.contains("read-only")) << report.toStdString();
  logIn();
  CamerasWindow* w = pressF2();
  gui::runFor(100ms);
  EXPECT_TRUE(panel.boxes.seen().empty());
  // The names still show and choose; a save sends its frame but the file is not written.
  EXPECT_GE(w->model().find(CameraKey{2, 7}, 12), 0);
  whenDialog("savePreset", [](QDialog* d) {
    QTest::keyClicks(d->findChild<QLineEdit*>("name"), "Roof");
    QTest::keyClick(d->findChild<QLineEdit*>("name"), Qt::Key_Return);
  });
  QTest::keyClick(w->filterBox(), Qt::Key_S, Qt::ControlModifier);
  // Pelco P, COM1.1, set preset 1 (the first free): the camera has the position.
  EXPECT_EQ(hexText(panel.quiet()), "A0 00 00 03 00 01 AF 0D");
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_TRUE(panel.boxes.seen().back().text.startsWith(
      "Preset 1 was set on the camera, but its name was not saved: " + user))
      << panel.boxes.seen().back().text.toStdString();
  EXPECT_EQ(readFile(user), before);
  ASSERT_TRUE(gui::eventually([] { return QApplication::activeModalWidget() == nullptr; }));

  // A stick holds up; the file is edited again, with another refused line: the window shows it
  // in its note when it reads the file again, and the hold goes on.
  panel.form1->motion().Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{0, 32});
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write("Bogus=1\n");
  f.close();
  w->refresh();
  gui::runFor(100ms);
  EXPECT_EQ(panel.boxes.seen().size(), 1U);
  EXPECT_TRUE(panel.form1->motion().HoldsMove(MoveInput::Stick));
  const QString note = w->findChild<QLabel*>("note")->text();
  EXPECT_TRUE(note.contains(user + " line 11: unknown key Bogus")) << note.toStdString();
  panel.form1->motion().Release(MoveInput::Stick);
}

// With the keyboard on, the Cameras window's keys drive the camera as the panel's do; its list
// keeps the arrows. Pelco D, address 1: call preset 1 is FF 01 00 07 00 01 09.
TEST_F(CamerasWindowTest, TheKeysActFromItsListAndTheListKeepsItsArrows) {
  panel.form1->attachKeyboard();
  logIn();
  protocol(0);
  CamerasWindow* w = pressF2();
  QTest::keyClick(w->filterBox(), Qt::Key_Down);
  ASSERT_TRUE(w->list()->hasFocus());
  const int row = w->list()->currentIndex().row();
  QTest::keyClick(w->list(), Qt::Key_Down);
  QTest::keyClick(w->list(), Qt::Key_Down);
  QTest::keyClick(w->list(), Qt::Key_Up);
  EXPECT_EQ(w->list()->currentIndex().row(), row + 1);
  EXPECT_TRUE(panel.quiet().empty());
  QTest::keyClick(w->list(), Qt::Key_F5);
  EXPECT_EQ(hexText(panel.quiet()), "FF 01 00 07 00 01 09");
}

// Right held on the panel (Pelco P, address 1: A0 00 00 02 20 00 AF 2D), then F2: the panel
// losing the keyboard to the Cameras window stops the camera once; the keys then act there.
TEST_F(CamerasWindowTest, AKeyHeldOnThePanelStopsOnceWhenF2OpensIt) {
  panel.form1->attachKeyboard();
  logIn();
  QWidget* button = panel.in1("Button10");  // keeps no keys
  button->setFocus();
  ASSERT_TRUE(gui::eventually([button] { return QApplication::focusWidget() == button; }));
  QTest::keyPress(button, Qt::Key_Right);
  EXPECT_EQ(hexText(panel.frames(8)), "A0 00 00 02 20 00 AF 2D");
  CamerasWindow* w = pressF2();
  const std::string ended = hexText(panel.quiet());
  EXPECT_TRUE(ended == "A0 00 00 00 00 00 AF 0F" ||
              ended == "A0 00 00 02 20 00 AF 2D A0 00 00 00 00 00 AF 0F")
      << ended;  // a tick of the move may come before the stop
  QTest::keyRelease(w->filterBox(), Qt::Key_Right);
  EXPECT_TRUE(panel.quiet().empty());
  QTest::keyClick(w->filterBox(), Qt::Key_F5);
  EXPECT_EQ(hexText(panel.quiet()), "A0 00 00 07 00 01 AF 09");
}

// A Cameras window made before the keyboard is on gets the keys as well.
TEST_F(CamerasWindowTest, AWindowMadeBeforeTheKeyboardGetsTheKeys) {
  CamerasWindow* made = panel.form1->camerasWindow();
  panel.form1->attachKeyboard();
  logIn();
  ASSERT_EQ(pressF2(), made);
  QTest::keyClick(made->filterBox(), Qt::Key_F5);
  EXPECT_EQ(hexText(panel.quiet()), "A0 00 00 07 00 01 AF 09");
}

// The selection moved while the dialog was open (a remote `camera 2`, the controller's D-pad):
// the preset is set on the camera the dialog named, chosen again first, and its name stored
// there. Pelco D, COM1.3, set preset 2: FF 03 00 03 00 02 08.
TEST_F(CamerasWindowTest, ASaveGoesToTheCameraTheDialogNamed) {
  logIn();
  protocol(0);
  CamerasWindow* w = pressF2();
  typeFilter(w, "gate");
  QTest::keyClick(w->filterBox(), Qt::Key_Return);  // COM1.3 chosen
  panel.quiet();
  saveAs(w, "Roof", [this] { panel.form1->chooseAddress(1); });
  EXPECT_EQ(hexText(panel.quiet()), "FF 03 00 03 00 02 08");
  EXPECT_EQ(panel.in1<QComboBox>("address")->currentText(), "3");
  const CameraBook onDisk = parseCameraNames(readFile(user), "f").book;
  EXPECT_EQ(onDisk.at(CameraKey{1, 3}).presets.at(2), "Roof");
  EXPECT_FALSE(onDisk.contains(CameraKey{1, 2}));
}

// The dialog named COM2.7; meanwhile the selection went to COM1 and COM2's adapter went away:
// the camera cannot be chosen again, so nothing is sent anywhere and nothing is stored.
TEST_F(CamerasWindowTest, ASaveForACameraThatCanNoLongerBeChosenIsRefused) {
  logIn();
  CamerasWindow* w = pressF2();
  typeFilter(w, "yard");
  QTest::keyClick(w->filterBox(), Qt::Key_Return);  // COM2.7 chosen
  EXPECT_TRUE(com2.readUntilQuiet().empty());
  saveAs(w, "Pier", [this] {
    panel.form1->chooseCamera(CameraKey{1, 1});
    com2Url = "/nonexistent/ttyUSB9";
  });
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_EQ(panel.boxes.seen().back().text, "Error opening serial port.");
  EXPECT_EQ(note(w), "Preset 1 was not saved: COM2.7 could not be chosen.");
  EXPECT_TRUE(panel.quiet().empty());
  EXPECT_TRUE(com2.readUntilQuiet().empty());
  EXPECT_EQ(readFile(user), kSite);
}

// The port closed: a call, a save and a clear are refused as the remote commands are ("link
// down"): nothing reaches the camera and no name is stored or removed.
TEST_F(CamerasWindowTest, WithThePortDownNothingIsSentOrStored) {
  logIn();
  CamerasWindow* w = pressF2();
  typeFilter(w, "gate");
  QTest::keyClick(w->filterBox(), Qt::Key_Return);  // COM1.3
  panel.form1->Comm1.Close();
  panel.quiet();
  typeFilter(w, "one");
  QTest::keyClick(w->filterBox(), Qt::Key_Return);
  EXPECT_EQ(note(w), "Preset 1 not sent: COM1 is down.");
  saveAs(w, "Roof");
  EXPECT_EQ(note(w), "Preset 2 not sent: COM1 is down. Its name was not saved.");
  typeFilter(w, "mid");
  QTest::keyClick(w->filterBox(), Qt::Key_Down);
  QTest::keyClick(w->list(), Qt::Key_Down);
  panel.boxes.answerWith("&Yes");
  QTest::keyClick(w->list(), Qt::Key_Delete);
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_EQ(note(w), "Preset 128 not sent: COM1 is down. Its name was kept.");
  EXPECT_TRUE(panel.quiet().empty());
  EXPECT_EQ(readFile(user), kSite);
}

// Another panel holds the lock: the set frame goes at once, the save waits for the lock from the
// event loop (the window's thread goes on: a release is handled at once), and lands when it is
// free. Pelco P COM1.1 set preset 1: A0 00 00 03 00 01 AF 0D; the stick's up 32 and its stop.
TEST_F(CamerasWindowTest, ASaveWaitsForTheLockWithoutHoldingThePanel) {
  logIn();
  CamerasWindow* w = pressF2();
  auto other = std::make_unique<QLockFile>(user + ".lock");
  ASSERT_TRUE(other->tryLock(0));
  panel.form1->motion().Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{0, 32});
  EXPECT_EQ(hexText(panel.frames(8)), "A0 00 00 08 00 20 AF 27");
  saveAs(w, "Roof");
  EXPECT_TRUE(note(w).startsWith("Saving: another panel is saving")) << note(w).toStdString();
  panel.form1->motion().Release(MoveInput::Stick);
  const Bytes sent = panel.quiet();
  ASSERT_GE(sent.size(), 16U);
  EXPECT_EQ(hexText(Bytes(sent.begin(), sent.begin() + 8)), "A0 00 00 03 00 01 AF 0D");
  EXPECT_EQ(hexText(Bytes(sent.end() - 8, sent.end())), "A0 00 00 00 00 00 AF 0F");
  EXPECT_EQ(readFile(user), kSite);
  other.reset();
  ASSERT_TRUE(gui::eventually([&] { return readFile(user).contains("Preset1=Roof\n"); }));
  EXPECT_TRUE(gui::eventually([&] { return w->model().find(CameraKey{1, 1}, 1) >= 0; }));
  EXPECT_TRUE(note(w).isEmpty());
  EXPECT_TRUE(panel.boxes.seen().empty());
}

// COM2 behind a network line (real ser2net, RFC 2217): choosing COM2.7 while a stick holds up on
// COM1.1 stops COM1.1 at once and sends nothing more on COM1 (not the call, not the hold's ticks
// to address 7); the call and the hold go on COM2 once its line is in use.
// Pelco P: COM2.7 call 12 A0 06 00 07 00 0C AF 02, up 32 A0 06 00 08 00 20 AF 21.
TEST_F(CamerasWindowTest, ACallOnANetworkPortWaitsForItsLine) {
  Ser2net server(com2.slavePath());
  com2Url = server.rfc2217Url();
  logIn();
  panel.form1->motion().Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{0, 32});
  EXPECT_EQ(hexText(panel.frames(8)), "A0 00 00 08 00 20 AF 27");
  CamerasWindow* w = pressF2();
  typeFilter(w, "dock");
  QTest::keyClick(w->filterBox(), Qt::Key_Return);
  EXPECT_EQ(panel.in1<QComboBox>("com")->currentText(), "COM2");
  EXPECT_EQ(com2.read(8, 5s), hex("A0 06 00 07 00 0C AF 02"));
  EXPECT_EQ(hexText(com2.read(8, 2s)), "A0 06 00 08 00 20 AF 21");
  EXPECT_EQ(note(w), "Preset 12 called.");
  const Bytes old = panel.quiet();
  ASSERT_GE(old.size(), 8U);
  EXPECT_EQ(hexText(Bytes(old.end() - 8, old.end())), "A0 00 00 00 00 00 AF 0F");
  for (std::size_t i = 0; i + 8 < old.size(); i += 8) {
    EXPECT_EQ(hexText(Bytes(old.begin() + i, old.begin() + i + 8)), "A0 00 00 08 00 20 AF 27");
  }
  panel.form1->motion().Release(MoveInput::Stick);
  const Bytes rest = com2.readUntilQuiet();
  ASSERT_GE(rest.size(), 8U);
  EXPECT_EQ(hexText(Bytes(rest.end() - 8, rest.end())), "A0 06 00 00 00 00 AF 09");
}

// COM2 a tcp:// port nothing listens on: the call is not sent, the note says so, and the hold
// ends without a frame to address 7 on COM1.
TEST_F(CamerasWindowTest, ACallOnANetworkPortThatNeverOpensIsNotSent) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  com2Url = QStringLiteral("tcp://127.0.0.1:%1").arg(probe.serverPort());
  probe.close();
  logIn();
  panel.form1->motion().Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{0, 32});
  EXPECT_EQ(hexText(panel.frames(8)), "A0 00 00 08 00 20 AF 27");
  CamerasWindow* w = pressF2();
  typeFilter(w, "dock");
  QTest::keyClick(w->filterBox(), Qt::Key_Return);
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_EQ(note(w), "Preset 12 not sent: COM2 did not open.");
  EXPECT_EQ(panel.in1<QComboBox>("com")->currentText(), "COM1");
  EXPECT_FALSE(panel.form1->motion().HoldsMove(MoveInput::Stick));
  const Bytes old = panel.quiet(500ms);
  ASSERT_GE(old.size(), 8U);
  EXPECT_EQ(hexText(Bytes(old.end() - 8, old.end())), "A0 00 00 00 00 00 AF 0F");
  for (std::size_t i = 0; i + 8 < old.size(); i += 8) {
    EXPECT_EQ(hexText(Bytes(old.begin() + i, old.begin() + i + 8)), "A0 00 00 08 00 20 AF 27");
  }
}

}  // namespace
