// A path to the serial server that goes silent (no reset, no close: a cable pulled, a router
// gone), in a network namespace of the test's own with real ser2net inside it. Loopback is
// taken down under an open line, while a move repeats and while the line is idle: the loss is
// reported once within 10 s, and once the path is back the line comes back by itself and the
// camera hears nothing before the stop the panel sends then.
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/Comm1.h"
#include "support/HexBytes.h"
#include "support/Pty.h"
#include "support/Ser2net.h"

namespace {

using Bytes = PtyPair::Bytes;
using namespace std::chrono_literals;

template <typename Predicate>
bool runUntil(Predicate done, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  while (!done()) {
    if (deadline.hasExpired()) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

bool setLoopback(bool up) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool done = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (done) {
    if (up) {
      request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    } else {
      request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
    }
    done = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  if (fd >= 0) {
    ::close(fd);
  }
  return done;
}

// The namespace is made once, by the thread that runs the tests (and so opens the sockets and
// starts ser2net), before any other thread exists that would stay outside it.
std::string enterOwnNetwork() {
  static const std::string why = [] {
    if (::geteuid() != 0) {
      return std::string("a network namespace needs root (CI runs as root)");
    }
    if (::unshare(CLONE_NEWNET) != 0) {
      return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    }
    if (!setLoopback(true)) {
      return std::string("loopback does not come up");
    }
    // The resolver takes a namespace with no address but 127.0.0.1 for one without IPv4 and
    // will not parse ser2net's "127.0.0.1" (AI_ADDRCONFIG); a second loopback address answers.
    if (std::system("ip address add 127.0.0.2/8 dev lo") != 0) {
      return std::string("ip (iproute2) cannot add 127.0.0.2 to lo");
    }
    return std::string();
  }();
  return why;
}

struct SilentCase {
  const char* name;
  bool rfc2217;
  bool holding;  // a move repeating every 300 ms, or the line idle
};

class SilentPath : public ::testing::TestWithParam<SilentCase> {
 protected:
  void SetUp() override {
    const std::string why = enterOwnNetwork();
    if (!why.empty()) {
      GTEST_SKIP() << why;
    }
  }
  void TearDown() override { setLoopback(true); }
};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, SilentPath, ::testing::Values(
    SilentCase{"TcpHolding", false, true},
    SilentCase{"TcpIdle", false, false},
    SilentCase{"Rfc2217Holding", true, true},
    SilentCase{"Rfc2217Idle", true, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_P(SilentPath, IsReportedWithinTenSecondsAndRecoveredWithTheStopFirst) {
  PtyPair pty;
  Ser2net server(pty.slavePath(), true);
  const QString url = GetParam().rfc2217 ? server.rfc2217Url() : server.tcpUrl();
  TComm comm;
  configureComm1(comm);
  comm.setPortResolver([url](const QString&) { return url; });
  QSignalSpy lost(&comm, &TComm::portLost);
  QSignalSpy reopened(&comm, &TComm::reopened);
  comm.Open();
  ASSERT_TRUE(runUntil([&] { return comm.IsOpen(); }, 5s)) << server.logText();

  const Bytes up = hex("FF 01 00 08 00 20 29");
  const Bytes stop = hex("FF 01 00 00 00 00 01");
  QTimer repeat;
  QObject::connect(&repeat, &QTimer::timeout, [&] { comm.Write(up.data(), up.size()); });
  if (GetParam().holding) {
    comm.Write(up.data(), up.size());
    EXPECT_EQ(pty.read(up.size()), up);
    repeat.start(300);
  }

  ASSERT_TRUE(setLoopback(false));
  QElapsedTimer silent;
  silent.start();
  ASSERT_TRUE(runUntil([&] { return !lost.isEmpty(); }, 15s)) << "never reported";
  EXPECT_LT(silent.elapsed(), 10000) << "ms until the loss was reported";
  EXPECT_FALSE(comm.IsOpen());
  repeat.stop();
  pty.readUntilQuiet();

  ASSERT_TRUE(setLoopback(true));
  ASSERT_TRUE(runUntil([&] { return !reopened.isEmpty(); }, 20s)) << server.logText();
  EXPECT_EQ(lost.size(), 1);
  // What the panel sends when a lost line comes back with no hold on.
  ASSERT_TRUE(comm.Write(stop.data(), stop.size()));
  EXPECT_EQ(pty.read(stop.size()), stop) << "nothing queued before the loss arrives first";
  EXPECT_TRUE(pty.readUntilQuiet().empty());
}

}  // namespace
