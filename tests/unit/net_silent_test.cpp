// A path to the serial server that goes silent (no reset, no close: a cable pulled, a router
// gone), in a network namespace of the test's own with real ser2net inside it. Loopback is
// taken down under an open line, while a move repeats and while the line is idle: the loss is
// reported once within 10 s, and once the path is back the line comes back by itself and the
// camera hears nothing before the stop the panel sends then. In the same namespace, a name of
// the test's own with two addresses, the first of which never answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "link/Comm1.h"
#include "serial/CommLineFactory.h"
#include "serial/TcpLine.h"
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

constexpr const char* kTwoAddressName = "cams.kelvarin.test";

// The namespace is made once, by the thread that runs the tests (and so opens the sockets and
// starts ser2net), before any other thread exists that would stay outside it.
std::string enterOwnNetwork() {
  static const std::string why = [] {
    if (::geteuid() != 0) {
      return std::string("a network namespace needs root (CI runs as root)");
    }
    // A mount namespace too, so that a name of the test's own can be given to the resolver.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
      return std::string("unshare(CLONE_NEWNET | CLONE_NEWNS): ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("mount --make-rprivate /: ") + std::strerror(errno);
    }
    if (!setLoopback(true)) {
      return std::string("loopback does not come up");
    }
    // The resolver takes a namespace with no address but 127.0.0.1 for one without IPv4 and
    // will not parse ser2net's "127.0.0.1" (AI_ADDRCONFIG); a second loopback address answers.
    if (std::system("ip address add 127.0.0.2/8 dev lo") != 0) {
      return std::string("ip (iproute2) cannot add 127.0.0.2 to lo");
    }
    // One name, two loopback addresses.
    static QTemporaryDir folder;
    const std::string hosts = (folder.path() + QStringLiteral("/hosts")).toStdString();
    std::ofstream(hosts) << "127.0.0.1 localhost\n"
                         << "127.0.0.3 " << kTwoAddressName << "\n"
                         << "127.0.0.1 " << kTwoAddressName << "\n";
    if (::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
      return std::string("bind mount over /etc/hosts: ") + std::strerror(errno);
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
  QString url = GetParam().rfc2217 ? server.rfc2217Url() : server.tcpUrl();
  TComm comm;
  configureComm1(comm);
  comm.setPortResolver([&url](const QString&) { return url; });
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
  std::printf("%s: loss reported %lld ms after the path went silent\n", GetParam().name,
              static_cast<long long>(silent.elapsed()));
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

// A listening socket on `address`:`port` (0: any free one); `answers` false fills its backlog, so
// that a connection to it is never answered (the kernel drops the SYN).
struct Listener {
  Listener(const char* address, std::uint16_t wanted, bool answers) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(wanted);
    ::inet_pton(AF_INET, address, &addr.sin_addr);
    socklen_t len = sizeof addr;
    ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
         ::listen(fd, answers ? 4 : 0) == 0 &&
         ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    port = ntohs(addr.sin_port);
    for (int i = 0; ok && !answers && i < 4; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      (void)::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      fillers.push_back(c);
    }
  }
  ~Listener() {
    for (const int c : fillers) {
      ::close(c);
    }
    ::close(fd);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int fd = -1;
  bool ok = false;
  std::uint16_t port = 0;
  std::vector<int> fillers;
};

// A name whose first address never answers still reaches the next one within the connect
// bound: each address has its own share of it.
TEST(SeveralAddresses, AFirstAddressThatNeverAnswersLeavesTimeForTheNext) {
  const std::string why = enterOwnNetwork();
  if (!why.empty()) {
    GTEST_SKIP() << why;
  }
  // Whichever the resolver gives first is made the silent one.
  const QHostInfo info = QHostInfo::fromName(QString::fromLatin1(kTwoAddressName));
  ASSERT_EQ(info.addresses().size(), 2) << info.errorString().toStdString();
  const std::string first = info.addresses().at(0).toString().toStdString();
  const std::string second = info.addresses().at(1).toString().toStdString();
  Listener good(second.c_str(), 0, true);
  ASSERT_TRUE(good.ok);
  Listener silent(first.c_str(), good.port, false);
  ASSERT_TRUE(silent.ok);

  for (const char* scheme : {"tcp", "rfc2217"}) {
    SCOPED_TRACE(scheme);
    auto line = makeCommLine(PortAddress::parse(QStringLiteral("%1://%2:%3")
                                                    .arg(QLatin1String(scheme))
                                                    .arg(QLatin1String(kTwoAddressName))
                                                    .arg(good.port)),
                             nullptr);
    QSignalSpy opened(line.get(), &CommLine::opened);
    QSignalSpy failed(line.get(), &CommLine::openFailed);
    QElapsedTimer took;
    took.start();
    line->open(9600, TCommLineSettings{});
    ASSERT_TRUE(runUntil([&] { return !opened.isEmpty() || !failed.isEmpty(); }, 6s));
    EXPECT_EQ(opened.size(), 1) << "reached " << second << " after " << first;
    EXPECT_LT(took.elapsed(), TcpLine::kConnectTimeout.count() + TcpLine::kSettle.count() + 500);
    const int accepted = ::accept4(good.fd, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(accepted, 0) << "the connection is on the second address";
    line->close();
    ::close(accepted);
  }
}

}  // namespace
