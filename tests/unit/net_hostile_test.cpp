// The network lines against a loopback server of the test's own that misbehaves: floods of
// garbage and option requests, telnet sequences cut into single bytes, and a server that never
// reads. The line must stay bounded in memory, never crash, and report a failure once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "serial/CommLineFactory.h"
#include "serial/PortAddress.h"
#include "serial/TComm.h"
#include "serial/TelnetCodec.h"
#include "support/HexBytes.h"
#include "support/ProcStatus.h"

namespace {

using support::residentKiB;

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Accepts one connection on 127.0.0.1 and runs a script on it in its own thread.
class HostileServer {
 public:
  using Script = std::function<void(int fd, const std::atomic<bool>& stop)>;

  explicit HostileServer(Script script, int receiveBuffer = 0) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) {
      // Inherited by the accepted socket: a small window fills quickly.
      ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no loopback listener");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, script = std::move(script)] {
      pollfd p{listener_, POLLIN, 0};
      while (!stop_ && ::poll(&p, 1, 20) <= 0) {
      }
      if (stop_) {
        return;
      }
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      script(fd, stop_);
      ::close(fd);
      done_ = true;
    });
  }
  ~HostileServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  QString url(const char* scheme) const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port_);
  }
  bool done() const { return done_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

std::unique_ptr<CommLine> makeLine(const QString& url) {
  return makeCommLine(PortAddress::parse(url), nullptr);
}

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

bool openAndWait(CommLine& line) {
  QSignalSpy opened(&line, &CommLine::opened);
  QSignalSpy failed(&line, &CommLine::openFailed);
  line.open(9600, TCommLineSettings{});
  runUntil([&] { return !opened.isEmpty() || !failed.isEmpty(); }, 5s);
  return !opened.isEmpty();
}

double cpuSeconds() {
  rusage use{};
  ::getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
         static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Reads until the client has sent `marker` (the deadline or the stop flag end it sooner).
void readUntil(int fd, const Bytes& marker, std::chrono::milliseconds time,
               const std::atomic<bool>& stop) {
  Bytes heard;
  std::uint8_t buf[4096];
  const auto end = std::chrono::steady_clock::now() + time;
  while (!stop && std::chrono::steady_clock::now() < end &&
         std::search(heard.begin(), heard.end(), marker.begin(), marker.end()) == heard.end()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        return;
      }
      heard.insert(heard.end(), buf, buf + n);
    }
  }
}

// Sends everything while also reading what the client answers, so that only the client's
// own handling is tested, not a full window.
void sendAll(int fd, const Bytes& bytes, const std::atomic<bool>& stop) {
  std::size_t done = 0;
  std::uint8_t buf[4096];
  while (!stop && done < bytes.size()) {
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 50) <= 0) {
      continue;
    }
    if ((p.revents & POLLIN) != 0 && ::read(fd, buf, sizeof buf) <= 0) {
      return;
    }
    if ((p.revents & POLLOUT) != 0) {
      const ssize_t n = ::send(fd, bytes.data() + done,
                               std::min<std::size_t>(bytes.size() - done, 16384), MSG_NOSIGNAL);
      if (n < 0) {
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }
}

// Random bytes, option requests for every option, IACs at odd places, and subnegotiations
// that never end or end with nonsense.
Bytes floodOfGarbage(std::size_t size) {
  std::mt19937 random(2217);
  Bytes out;
  out.reserve(size + 64);
  while (out.size() < size) {
    switch (random() % 6) {
      case 0:
        for (int i = 0; i < 512; ++i) {
          out.push_back(static_cast<std::uint8_t>(random()));
        }
        break;
      case 1:
        for (int option = 0; option < 256; ++option) {
          out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(0xFB + random() % 4),
                                 static_cast<std::uint8_t>(option)});
        }
        break;
      case 2:
        out.insert(out.end(), {0xFF, 0xFA, 0x2C, 0x65});
        out.insert(out.end(), 4096, 0x00);
        break;
      case 3:
        out.insert(out.end(), {0xFF, 0xF0, 0xFF, 0xFF, 0xFF});
        break;
      case 4:
        out.insert(out.end(), {0xFF, 0xFD, 0x2C, 0xFF, 0xFE, 0x2C});
        break;
      default:
        out.insert(out.end(), 1024, 0xFF);
        break;
    }
  }
  return out;
}

class Hostile : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Both, Hostile, ::testing::Values("tcp", "rfc2217"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(Hostile, AFloodOfGarbageAndOptionsCostsBoundedMemoryThenOneReport) {
  const Bytes flood = floodOfGarbage(std::size_t{16} * 1024 * 1024);
  // A stop frame, written once the line is open: the server closes only after it, so the close
  // is a loss and never a close within the line's settling time, which is a failed open.
  const Bytes opened = hex("A0 00 00 00 00 00 AF 0F");
  HostileServer server([&flood, &opened](int fd, const std::atomic<bool>& stop) {
    sendAll(fd, flood, stop);
    readUntil(fd, opened, 30s, stop);
  });
  auto line = makeLine(server.url(GetParam()));
  QSignalSpy lost(line.get(), &CommLine::lost);
  const long before = residentKiB();
  long peak = before;
  ASSERT_TRUE(openAndWait(*line));
  ASSERT_TRUE(line->write(opened.data(), opened.size()));
  ASSERT_TRUE(runUntil(
      [&] {
        peak = std::max(peak, residentKiB());
        return !lost.isEmpty();
      },
      60s))
      << "the server's close after the flood is seen";
  EXPECT_TRUE(server.done());
  // The flood is 16 MiB; the line holds a few slices of it at most.
  if (support::kResidentSizeIsJudged) {
    EXPECT_LT(peak - before, 8 * 1024) << "KiB grown while flooded";
  }
  runUntil([] { return false; }, 200ms);
  EXPECT_EQ(lost.size(), 1);
  EXPECT_FALSE(line->isOpen());
}

// Each byte of the opening negotiation in its own segment, with pauses: the answers and the
// line settings still come out whole.
TEST(HostileRfc2217, SequencesSplitIntoSingleBytesAreAnsweredWhole) {
  const Bytes greeting = hex("FF FB 03 FF FD 03 FF FB 01 FF FE 01 FF FD 00 FF FB 00 FF FD 2C");
  std::vector<std::uint8_t> heard;
  std::mutex heardMutex;
  HostileServer server([&](int fd, const std::atomic<bool>& stop) {
    for (const std::uint8_t b : greeting) {
      ::send(fd, &b, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(5ms);
    }
    std::uint8_t buf[4096];
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (!stop && std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
          return;
        }
        std::lock_guard lock(heardMutex);
        heard.insert(heard.end(), buf, buf + n);
      }
    }
  });
  auto line = makeLine(server.url("rfc2217"));
  ASSERT_TRUE(openAndWait(*line));
  TCommLineSettings settings;
  const Bytes settingsBytes = TelnetCodec::lineSettings(9600, settings);
  Bytes expected = hex("FF FB 2C FF FB 00 FF FD 00  FF FE 03 FF FC 03 FF FE 01");
  expected.insert(expected.end(), settingsBytes.begin(), settingsBytes.end());
  const Bytes frame = hex("FF 01 00 00 00 00 01");
  const auto heardAll = [&] {
    std::lock_guard lock(heardMutex);
    return heard.size() >= expected.size();
  };
  EXPECT_TRUE(runUntil(heardAll, 5s));
  ASSERT_TRUE(line->write(frame.data(), frame.size()));
  expected.insert(expected.end(), {0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01});
  EXPECT_TRUE(runUntil(
      [&] {
        std::lock_guard lock(heardMutex);
        return heard.size() >= expected.size();
      },
      5s));
  std::lock_guard lock(heardMutex);
  EXPECT_EQ(heard, expected);
}

TEST_P(Hostile, AServerThatNeverReadsGivesOneReportAndNoSpinning) {
  HostileServer server(
      [](int, const std::atomic<bool>& stop) {
        while (!stop) {
          std::this_thread::sleep_for(10ms);
        }
      },
      4096);
  auto line = makeLine(server.url(GetParam()));
  QSignalSpy lost(line.get(), &CommLine::lost);
  ASSERT_TRUE(openAndWait(*line));
  const long before = residentKiB();
  const Bytes block(4096, 0x55);
  std::size_t written = 0;
  // The kernel's buffers on both ends take a few MiB before the line's own queue grows.
  while (lost.isEmpty() && written < std::size_t{256} * 1024 * 1024) {
    if (!line->write(block.data(), block.size())) {
      break;
    }
    written += block.size();
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(runUntil([&] { return !lost.isEmpty(); }, 5s)) << written << " bytes written";
  EXPECT_FALSE(line->isOpen());
  EXPECT_FALSE(line->write(block.data(), block.size()));
  if (support::kResidentSizeIsJudged) {
    EXPECT_LT(residentKiB() - before, 8 * 1024) << "KiB grown while the server sat still";
  }
  // Given up for good: nothing runs while the event loop sleeps in its wait.
  const double cpuBefore = cpuSeconds();
  QEventLoop idle;
  QTimer::singleShot(1s, &idle, &QEventLoop::quit);
  idle.exec();
  EXPECT_LT(cpuSeconds() - cpuBefore, 0.2);
  EXPECT_EQ(lost.size(), 1);
}

}  // namespace
