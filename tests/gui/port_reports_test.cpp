// The panel's port reports: the box keeps its sentence and names, in its details, the port,
// where it leads and why; a port missing at the start (a device not plugged in yet, a serial
// server not up yet) opens by itself when it appears, with a stop first.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/GuiSupport.h"
#include "support/PtyLink.h"
#include "support/Ser2net.h"

namespace {

using gui::Bytes;
using namespace std::chrono_literals;

const Bytes kTeleP{0xA0, 0x00, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x2F};
const Bytes kStopP{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};

TEST(PortReports, APortMissingAtTheStartIsNamedAndOpensByItselfWhenItAppearsStopFirst) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // As /dev/serial/by-id/... names an adapter not plugged in yet.
  const QString path = dir.filePath(QStringLiteral("usb-camera-port0"));
  gui::Panel panel(gui::shippedLikeCheck(),
                   [&](const QString& name) { return name == "COM1" ? path : QString(); });
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  const auto& box = panel.boxes.seen().front();
  EXPECT_EQ(box.text, "Error opening serial port.");
  EXPECT_TRUE(box.details.contains("Port: COM1")) << box.details.toStdString();
  EXPECT_TRUE(box.details.contains(path)) << box.details.toStdString();
  EXPECT_TRUE(box.details.contains("No such file or directory")) << box.details.toStdString();
  panel.logIn();
  ASSERT_TRUE(panel.form1->isEnabled());
  EXPECT_FALSE(panel.form1->Comm1.IsOpen());

  PtyPair camera;
  ASSERT_TRUE(QFile::link(QString::fromStdString(camera.slavePath()), path));
  EXPECT_EQ(camera.read(8, 5s), kStopP) << "a stop first, as after a loss";
  EXPECT_TRUE(panel.form1->Comm1.IsOpen());
  QTest::mouseClick(panel.in1("Button8"), Qt::LeftButton);
  EXPECT_EQ(camera.read(16, 3s), gui::concat({kTeleP, kStopP}));
  EXPECT_EQ(panel.boxes.seen().size(), 1u) << "the port that came says nothing";
}

// A ser2net that comes up after the panel, as after a power cut; raw TCP and RFC 2217 alike.
class LateServer : public ::testing::TestWithParam<const char*> {};

TEST_P(LateServer, IsReportedOnceAndTheLineOpensByItselfWhenItComesStopFirst) {
  PtyPair camera;
  Ser2net server(camera.slavePath());
  server.stop();
  const QString url = std::string(GetParam()) == "tcp" ? server.tcpUrl() : server.rfc2217Url();
  gui::Panel panel(gui::shippedLikeCheck(),
                   [&](const QString& name) { return name == "COM1" ? url : QString(); });
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  const auto& box = panel.boxes.seen().front();
  EXPECT_EQ(box.text, "Error opening serial port.");
  EXPECT_TRUE(box.details.contains("Port: COM1")) << box.details.toStdString();
  EXPECT_TRUE(box.details.contains(url)) << box.details.toStdString();
  EXPECT_TRUE(box.details.contains("refused", Qt::CaseInsensitive)) << box.details.toStdString();
  panel.logIn();
  ASSERT_TRUE(panel.form1->isEnabled());
  EXPECT_FALSE(panel.form1->Comm1.IsOpen());

  // Past the first retry, which is refused too.
  gui::runFor(TComm::retryPause(0) + 500ms);
  server.start();
  EXPECT_EQ(camera.read(8, TComm::retryPause(1) + 5s), kStopP) << "a stop first, as after a loss";
  EXPECT_TRUE(panel.form1->Comm1.IsOpen());
  QTest::mouseClick(panel.in1("Button8"), Qt::LeftButton);
  EXPECT_EQ(camera.read(16, 3s), gui::concat({kTeleP, kStopP}));
  EXPECT_EQ(panel.boxes.seen().size(), 1u) << "neither the retries nor the server's coming speak";
}

INSTANTIATE_TEST_SUITE_P(Schemes, LateServer, ::testing::Values("tcp", "rfc2217"),
                         [](const auto& info) { return std::string(info.param); });

TEST(PortReports, ALostPortsBoxNamesThePortAndWhy) {
  PtyPair camera;
  const PtyLink link(camera);
  gui::Panel panel(gui::shippedLikeCheck(),
                   [&](const QString& name) { return name == "COM1" ? link.path() : QString(); });
  panel.logIn();
  const QString device = panel.form1->Comm1.devicePath();
  camera.closeSlave();
  camera.closeMaster();
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  const auto& box = panel.boxes.seen().front();
  EXPECT_EQ(box.text,
            "The serial port was lost. It opens again by itself when it returns, or "
            "choose it in the port list.");
  EXPECT_TRUE(box.details.contains("Port: COM1")) << box.details.toStdString();
  EXPECT_TRUE(box.details.contains(device)) << box.details.toStdString();
  EXPECT_TRUE(box.details.contains("hung up")) << box.details.toStdString();
}

}  // namespace
