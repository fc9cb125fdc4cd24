// The panel on a camera behind Debian's real ser2net (RFC 2217, 127.0.0.1): a server that goes
// away in the middle of a hold and comes back, and a server nobody answers for; and a server of
// the test's own that answers another rate than the one asked for.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <iostream>

#include "support/GuiSupport.h"
#include "support/ScriptedServers.h"
#include "support/Ser2net.h"

namespace {

using gui::Bytes;
using namespace std::chrono_literals;

const Bytes kTeleP{0xA0, 0x00, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x2F};
const Bytes kStopP{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};
const QString kLost = QStringLiteral(
    "The serial port was lost. It opens again by itself when it returns, or choose it in the "
    "port list.");

double cpuSeconds() {
  rusage use{};
  ::getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The event loop left to itself, as when the operator does nothing.
void idleFor(std::chrono::milliseconds time) {
  QEventLoop idle;
  QTimer::singleShot(time, &idle, &QEventLoop::quit);
  idle.exec();
}

TEST(NetPanel, AServerGoneMidHoldIsReportedOnceAndTheLinkComesBackWithAStop) {
  PtyPair camera;
  Ser2net server(camera.slavePath());
  const QString url = server.rfc2217Url();
  gui::Panel panel(gui::shippedLikeCheck(),
                   [&](const QString& name) { return name == "COM1" ? url : QString(); });
  panel.logIn();
  ASSERT_TRUE(gui::eventually([&] { return panel.form1->Comm1.IsOpen(); }));

  QWidget* tele = panel.in1("Button8");
  QTest::mousePress(tele, Qt::LeftButton);
  EXPECT_EQ(camera.read(kTeleP.size()), kTeleP);
  server.stop();
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_EQ(panel.boxes.texts(), QStringList{kLost});
  QTest::mouseRelease(tele, Qt::LeftButton);  // its stop has no line to go on
  ASSERT_TRUE(gui::eventually([] { return QApplication::activeModalWidget() == nullptr; }));

  // Retrying a server that is not there costs next to nothing.
  const double cpuBefore = cpuSeconds();
  QElapsedTimer wall;
  wall.start();
  idleFor(3s);
  const double share = (cpuSeconds() - cpuBefore) / (static_cast<double>(wall.elapsed()) / 1000);
  EXPECT_LT(share, 0.05) << "share of one core while the server is gone";
  std::cout << "while gone: " << share * 100 << " % of one core\n";
  EXPECT_TRUE(camera.readUntilQuiet().empty());

  server.start();
  QElapsedTimer back;
  back.start();
  const Bytes first = camera.read(kStopP.size(), 7s);
  EXPECT_EQ(first, kStopP) << "after " << back.elapsed() << " ms";
  std::cout << "first frame after the server's return: " << back.elapsed() << " ms\n";
  EXPECT_TRUE(panel.form1->Comm1.IsOpen());
  EXPECT_TRUE(camera.readUntilQuiet().empty()) << "one stop, nothing else";
  EXPECT_EQ(panel.boxes.seen().size(), 1u) << "the return is not reported";

  // And the link is whole again.
  QTest::mouseClick(tele, Qt::LeftButton);
  EXPECT_EQ(camera.read(2 * kTeleP.size()), gui::concat({kTeleP, kStopP}));
}

TEST(NetPanel, NobodyAnsweringIsReportedWithinFiveSecondsAndTheWindowAnswersMeanwhile) {
  // A listener with its backlog full answers no new connection.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    (void)::connect(fillers.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(ntohs(addr.sin_port));

  QElapsedTimer took;
  took.start();
  gui::Panel panel(gui::shippedLikeCheck(),
                   [&](const QString& name) { return name == "COM1" ? url : QString(); });
  // The login window takes typing while the connection is pending.
  gui::Panel::typeInto(panel.in2<QLineEdit>("Edit11"), QStringLiteral("opr"));
  EXPECT_EQ(panel.in2<QLineEdit>("Edit11")->text(), QStringLiteral("opr"));
  EXPECT_LT(took.elapsed(), 1000) << "the window came up at once";
  ASSERT_TRUE(panel.boxes.waitForBoxes(1, 6s));
  EXPECT_LT(took.elapsed(), 5000);
  EXPECT_EQ(panel.boxes.texts(), QStringList{QStringLiteral("Error opening serial port.")});
  EXPECT_FALSE(panel.form1->Comm1.IsOpen());
  for (const int c : fillers) {
    ::close(c);
  }
  ::close(listener);
}

TEST(NetPanel, AServerThatSetsAnotherRateIsToldOnceInTheErrorBoxAndFramesStillFlow) {
  TelnetServer server({true, true, 4800, false});
  const QString url = server.url();
  gui::Panel panel(gui::shippedLikeCheck(),
                   [&](const QString& name) { return name == "COM1" ? url : QString(); });
  ASSERT_TRUE(panel.boxes.waitForBoxes(1, 5s));
  EXPECT_EQ(panel.boxes.texts(),
            QStringList{QStringLiteral("The server at %1 answered that its port runs at 4800 baud, "
                                       "not the 9600 baud asked for.")
                            .arg(url)});
  ASSERT_TRUE(gui::eventually([] { return QApplication::activeModalWidget() == nullptr; }));
  panel.logIn();
  ASSERT_TRUE(gui::eventually([&] { return panel.form1->Comm1.IsOpen(); }));
  QTest::mouseClick(panel.in1("Button8"), Qt::LeftButton);
  EXPECT_TRUE(gui::eventually([&] {
    return server.data() == gui::concat({kTeleP, kStopP});
  })) << "frames still flow";
  idleFor(6s);  // past a liveness question, whose answer names the same rate
  EXPECT_EQ(panel.boxes.seen().size(), 1u) << "told once";
}

}  // namespace
