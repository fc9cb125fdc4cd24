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

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "serial/CommLineFactory.h"
#include "serial/PortAddress.h"
#include "serial/TComm.h"
#include "serial/TcpLine.h"
#include "serial/TelnetCodec.h"
#include "support/HexBytes.h"
#include "support/ProcStatus.h"
#include "support/ScriptedServers.h"

namespace {

using support::residentKiB;

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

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
  // On RFC 2217 the flood never answers the line's liveness question: a build slow enough to
  // spend 10 s on the flood (AddressSanitizer) sees that report before the server's close.
  // Either way it is the one report.
  EXPECT_TRUE(server.done() || std::string(GetParam()) == "rfc2217");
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

// Opens an RFC 2217 line to the server and collects its notices.
struct NoticedLine {
  explicit NoticedLine(const QString& url)
      : line(makeLine(url)), notices(line.get(), &CommLine::notice) {}
  std::unique_ptr<CommLine> line;
  QSignalSpy notices;
};

bool arrives(TelnetServer& server, const Bytes& expected, std::chrono::milliseconds time = 3s) {
  return runUntil([&] { return server.data() == expected; }, time);
}

// The server's answers about the line reach the operator once, naming the port; frames still
// flow.
struct AnswerCase {
  const char* name;
  ServerPolicy policy;
  const char* noticeHas;  // empty: no notice
};

class ServerAnswers : public ::testing::TestWithParam<AnswerCase> {};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, ServerAnswers, ::testing::Values(
    AnswerCase{"AgreesToAll", {}, ""},
    AnswerCase{"AnswersAnotherRate", {true, true, 4800, false}, "4800 baud, not the 9600"},
    AnswerCase{"RefusesComPortControl", {false, true, 0, false}, "refused COM-PORT-CONTROL"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_P(ServerAnswers, AreToldOnceAndFramesStillFlow) {
  TelnetServer server(GetParam().policy);
  NoticedLine l(server.url());
  ASSERT_TRUE(openAndWait(*l.line));
  ASSERT_TRUE(runUntil([&] { return server.handshakeDone(); }, 3s));
  const Bytes stop = hex("FF 01 00 00 00 00 01");
  ASSERT_TRUE(l.line->write(stop.data(), stop.size()));
  EXPECT_TRUE(arrives(server, stop));
  // Another rate once more, and the question's answer: still one notice.
  l.line->setBaudRate(2400);
  l.line->setBaudRate(9600);
  runUntil([] { return false; }, 300ms);
  const std::string expected = GetParam().noticeHas;
  if (expected.empty()) {
    EXPECT_TRUE(l.notices.isEmpty()) << l.notices.at(0).at(0).toString().toStdString();
    return;
  }
  ASSERT_EQ(l.notices.size(), expected == "4800 baud, not the 9600" ? 2 : 1)
      << "once per rate asked for";
  const QString text = l.notices.at(0).at(0).toString();
  EXPECT_TRUE(text.contains(server.url())) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromLatin1(GetParam().noticeHas))) << text.toStdString();
  EXPECT_TRUE(l.line->isOpen());
}

// A text-mode server (BINARY refused) reads CR NUL as CR: the Pelco D stop for camera 13 must
// arrive as FF 0D 00 00 00 00 00 0D 00 and decode whole.
TEST(ServerAnswers, ARefusedBinaryModeSendsCrAsCrNul) {
  TelnetServer server({true, false, 0, false});
  NoticedLine l(server.url());
  ASSERT_TRUE(openAndWait(*l.line));
  ASSERT_TRUE(runUntil([&] { return server.handshakeDone(); }, 3s));
  const Bytes frame = hex("FF 0D 00 00 00 00 0D");
  ASSERT_TRUE(l.line->write(frame.data(), frame.size()));
  ASSERT_TRUE(arrives(server, hex("FF 0D 00 00 00 00 00 0D 00"))) << hexText(server.data());
  // NVT decoding: a NUL after CR is dropped.
  Bytes decoded;
  const Bytes wire = server.data();
  for (std::size_t i = 0; i < wire.size(); ++i) {
    decoded.push_back(wire[i]);
    if (wire[i] == 0x0D && i + 1 < wire.size() && wire[i + 1] == 0x00) {
      ++i;
    }
  }
  EXPECT_EQ(decoded, frame);
  EXPECT_EQ((decoded[1] + decoded[2] + decoded[3] + decoded[4] + decoded[5]) & 0xFF, decoded[6]);
}

// FLOWCONTROL-SUSPEND (IAC SB 2C 6C IAC SE): nothing is written until FLOWCONTROL-RESUME
// (... 6D ...), and then only the latest move or stop with every preset in order.
TEST(ServerAnswers, ASuspendedFlowHoldsFramesAndResumeSendsWhatTheCameraNeeds) {
  TelnetServer server({});
  NoticedLine l(server.url());
  ASSERT_TRUE(openAndWait(*l.line));
  ASSERT_TRUE(runUntil([&] { return server.handshakeDone(); }, 3s));
  server.say(hex("FF FA 2C 6C FF F0"));
  // Time for the suspension to be read before the frames are written.
  runUntil([] { return false; }, 200ms);
  const Bytes up = hex("FF 01 00 08 00 20 29");
  const Bytes preset = hex("FF 01 00 07 00 01 09");
  const Bytes stop = hex("FF 01 00 00 00 00 01");
  for (const Bytes* frame : {&up, &up, &preset, &up, &stop}) {
    ASSERT_TRUE(l.line->write(frame->data(), frame->size()));
  }
  runUntil([] { return false; }, 500ms);
  EXPECT_TRUE(server.data().empty()) << hexText(server.data());
  server.say(hex("FF FA 2C 6D FF F0"));
  Bytes expected = preset;
  expected.insert(expected.end(), stop.begin(), stop.end());
  EXPECT_TRUE(arrives(server, expected)) << hexText(server.data());
  ASSERT_TRUE(l.line->write(up.data(), up.size()));
  expected.insert(expected.end(), up.begin(), up.end());
  EXPECT_TRUE(arrives(server, expected)) << "flowing again";
}

// A server that completes the handshake and then never reads or answers again, its connection
// left open: its kernel acknowledges everything, so only the unanswered question tells.
TEST(ServerAnswers, AServerThatGoesQuietAfterTheHandshakeIsLostWithinFifteenSeconds) {
  TelnetServer server({true, true, 0, true});
  NoticedLine l(server.url());
  QSignalSpy lost(l.line.get(), &CommLine::lost);
  ASSERT_TRUE(openAndWait(*l.line));
  ASSERT_TRUE(runUntil([&] { return server.handshakeDone(); }, 3s));
  QElapsedTimer quiet;
  quiet.start();
  const Bytes up = hex("FF 01 00 08 00 20 29");
  QTimer repeat;
  QObject::connect(&repeat, &QTimer::timeout, [&] { l.line->write(up.data(), up.size()); });
  repeat.start(300);
  ASSERT_TRUE(runUntil([&] { return !lost.isEmpty(); }, 16s));
  EXPECT_LT(quiet.elapsed(), 15000);
  repeat.stop();
  runUntil([] { return false; }, 300ms);
  EXPECT_EQ(lost.size(), 1);
  EXPECT_FALSE(l.line->isOpen());
}

// The bytes of a frame leave at once: with Nagle's algorithm on, the second of two quick frames
// would wait for the first one's acknowledgement.
TEST_P(Hostile, TheConnectionSendsWithoutDelayAndGivesUpADeadPathSoon) {
  const Bytes end = hex("5A 5A 5A");
  HostileServer server(
      [&end](int fd, const std::atomic<bool>& stop) { readUntil(fd, end, 5s, stop); });
  auto line = makeLine(server.url(GetParam()));
  ASSERT_TRUE(openAndWait(*line));
  const auto* tcp = qobject_cast<TcpLine*>(line.get());
  ASSERT_NE(tcp, nullptr);
  const int fd = static_cast<int>(tcp->socketDescriptor());
  ASSERT_GE(fd, 0);
  const auto option = [fd](int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0);
    return value;
  };
  EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  // A silent path is given up within 10 s, with frames queued or not.
  const int userTimeout = option(IPPROTO_TCP, TCP_USER_TIMEOUT);
  EXPECT_GT(userTimeout, 0);
  EXPECT_LE(userTimeout, 10000);
  EXPECT_LE(option(IPPROTO_TCP, TCP_KEEPIDLE) +
                option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT),
            10);
  line->write(end.data(), end.size());
}

}  // namespace
