// The network lines against Debian's real ser2net on 127.0.0.1, in front of a pseudo-terminal
// this test reads: what arrives there, the remote port's speed, a busy port, nobody listening,
// and a server that goes away.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <memory>
#include <string>

#include "link/Comm1.h"
#include "serial/CommLineFactory.h"
#include "serial/PortAddress.h"
#include "support/HexBytes.h"
#include "support/Pty.h"
#include "support/Ser2net.h"

namespace {

using Bytes = PtyPair::Bytes;
using namespace std::chrono_literals;

enum class Kind { Tcp, Rfc2217 };

std::string kindName(const ::testing::TestParamInfo<Kind>& info) {
  return info.param == Kind::Tcp ? "tcp" : "rfc2217";
}

TCommLineSettings panelLine() {
  TCommLineSettings line;
  line.Inx_XonXoffFlow = true;
  return line;
}

std::unique_ptr<CommLine> makeLine(const QString& url) {
  return makeCommLine(PortAddress::parse(url), nullptr);
}

// Runs the event loop until one of the two open outcomes; true for opened().
bool openAndWait(CommLine& line, int baudRate, std::chrono::milliseconds timeout = 5s) {
  QSignalSpy opened(&line, &CommLine::opened);
  QSignalSpy failed(&line, &CommLine::openFailed);
  line.open(baudRate, panelLine());
  QDeadlineTimer deadline(timeout);
  while (opened.isEmpty() && failed.isEmpty() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return !opened.isEmpty();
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

speed_t speedOf(int fd) {
  termios tio{};
  ::tcgetattr(fd, &tio);
  return ::cfgetospeed(&tio);
}

class Ser2netLine : public ::testing::TestWithParam<Kind> {
 protected:
  QString url() const { return GetParam() == Kind::Tcp ? server.tcpUrl() : server.rfc2217Url(); }

  PtyPair pty;
  Ser2net server{pty.slavePath()};
};

INSTANTIATE_TEST_SUITE_P(Both, Ser2netLine, ::testing::Values(Kind::Tcp, Kind::Rfc2217), kindName);

// Every distinct frame of the hand-worked Pelco D and Pelco P tables, and then every byte
// value: 0xFF must reach the camera once, however the line carries it.
TEST_P(Ser2netLine, EveryFrameAndEveryByteArriveExact) {
  auto line = makeLine(url());
  ASSERT_TRUE(openAndWait(*line, 9600)) << server.logText();
  // clang-format off
  const char* frames[] = {
      "FF 01 00 20 00 00 21", "FF 01 00 40 00 00 41", "FF 01 00 80 00 00 81",
      "FF 01 01 00 00 00 02", "FF 02 01 00 00 00 03", "FF 01 00 00 00 00 01",
      "FF 01 00 03 00 01 05", "FF 01 00 07 00 01 09", "FF 01 00 05 00 01 07",
      "FF 01 00 05 00 47 4D", "FF FF 00 20 00 00 1F", "FF FF 00 40 00 00 3F",
      "FF FF 00 80 00 00 7F", "FF FF 01 00 00 00 00", "FF FF 00 00 00 00 FF",
      "FF FF 00 03 00 01 03", "FF FF 00 07 00 01 07", "FF FF 00 05 00 01 05",
      "FF FF 00 05 00 47 4B",
      "A0 00 00 20 00 00 AF 2F", "A0 00 00 40 00 00 AF 4F", "A0 00 01 00 00 00 AF 0E",
      "A0 00 02 00 00 00 AF 0D", "A0 00 04 00 00 00 AF 0B", "A0 00 08 00 00 00 AF 07",
      "A0 00 00 00 00 00 AF 0F", "A0 00 00 03 00 01 AF 0D", "A0 00 00 07 00 01 AF 09",
      "A0 00 00 05 00 01 AF 0B", "A0 00 00 05 00 47 AF 4D", "A0 FE 00 20 00 00 AF D1",
      "A0 FE 00 40 00 00 AF B1", "A0 FE 01 00 00 00 AF F0", "A0 FE 02 00 00 00 AF F3",
      "A0 FE 04 00 00 00 AF F5", "A0 FE 08 00 00 00 AF F9", "A0 FE 00 00 00 00 AF F1",
      "A0 FE 00 03 00 01 AF F3", "A0 FE 00 07 00 01 AF F7", "A0 FE 00 05 00 01 AF F5",
      "A0 FE 00 05 00 47 AF B3"};
  // clang-format on
  for (const char* text : frames) {
    const Bytes frame = hex(text);
    ASSERT_TRUE(line->write(frame.data(), frame.size()));
    EXPECT_EQ(pty.read(frame.size()), frame) << text;
  }
  Bytes all(256);
  for (int i = 0; i < 256; ++i) {
    all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  }
  ASSERT_TRUE(line->write(all.data(), all.size()));
  EXPECT_EQ(pty.read(all.size()), all);
  EXPECT_TRUE(pty.readUntilQuiet().empty()) << "nothing more than what was written";
}

// The same through the serial component the panel writes to, set up as the panel sets it.
TEST_P(Ser2netLine, ThroughTCommFramesArriveAndASecondOpenerIsRefused) {
  TComm comm;
  configureComm1(comm);
  comm.setPortResolver([this](const QString&) { return url(); });
  comm.Open();
  EXPECT_FALSE(comm.IsOpen()) << "a network line opens in the background";
  ASSERT_TRUE(runUntil([&] { return comm.IsOpen(); }, 5s)) << server.logText();
  EXPECT_EQ(comm.devicePath(), url());
  const Bytes frames = hex("FF 01 00 20 00 00 21  FF FF 00 00 00 00 FF  A0 FE 00 05 00 47 AF B3");
  ASSERT_TRUE(comm.Write(frames.data(), frames.size()));
  EXPECT_EQ(pty.read(frames.size()), frames);
  if (GetParam() == Kind::Rfc2217) {
    comm.setBaudRate(2400);  // as the baud list does
    EXPECT_TRUE(
        runUntil([&] { return speedOf(pty.slaveFd()) == static_cast<speed_t>(B2400); }, 3s));
  }

  TComm other;
  configureComm1(other);
  other.setPortResolver([this](const QString&) { return url(); });
  QSignalSpy failed(&other, &TComm::openFailed);
  other.Open();
  ASSERT_TRUE(runUntil([&] { return !failed.isEmpty(); }, 5s));
  EXPECT_EQ(failed.at(0).at(0).value<CommsErrorKind>(), CommsErrorKind::OpenFailed);
  EXPECT_FALSE(other.IsOpen());
  ASSERT_TRUE(comm.Write(frames.data(), frames.size()));
  EXPECT_EQ(pty.read(frames.size()), frames) << "the first opener keeps the port";
}

// What the camera sends reaches TComm's listener exactly: over RFC 2217 ser2net doubles 255 and
// the panel undoes it.
TEST_P(Ser2netLine, TheCamerasBytesAreHandedOnExact) {
  TComm comm;
  configureComm1(comm);
  comm.setPortResolver([this](const QString&) { return url(); });
  QByteArray got;
  QObject::connect(&comm, &TComm::received, [&](const QByteArray& bytes) { got += bytes; });
  comm.Open();
  ASSERT_TRUE(runUntil([&] { return comm.IsOpen(); }, 5s)) << server.logText();
  EXPECT_TRUE(comm.networkLine());
  Bytes all = hex("FF 01 00 59 23 28 A5 FF FF");
  for (int i = 0; i < 256; ++i) {
    all.push_back(static_cast<std::uint8_t>(i));
  }
  pty.write(all);
  EXPECT_TRUE(runUntil([&] { return static_cast<std::size_t>(got.size()) >= all.size(); }, 5s));
  EXPECT_EQ(hexText(got), hexText(all));
}

TEST_P(Ser2netLine, ASecondPanelOnTheSamePortIsToldItIsBusy) {
  auto first = makeLine(url());
  ASSERT_TRUE(openAndWait(*first, 9600)) << server.logText();
  auto second = makeLine(url());
  QSignalSpy failed(second.get(), &CommLine::openFailed);
  EXPECT_FALSE(openAndWait(*second, 9600));
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed.at(0).at(0).value<CommsErrorKind>(), CommsErrorKind::OpenFailed);
  EXPECT_EQ(failed.at(0).at(1).toString(), QStringLiteral("Error opening serial port"));
  EXPECT_FALSE(second->isOpen());
  // The first keeps its line.
  const Bytes stop = hex("A0 00 00 00 00 00 AF 0F");
  ASSERT_TRUE(first->write(stop.data(), stop.size()));
  EXPECT_EQ(pty.read(stop.size()), stop);
}

TEST_P(Ser2netLine, AServerThatGoesAwayIsReportedOnceAndTheLineIsReleased) {
  auto line = makeLine(url());
  ASSERT_TRUE(openAndWait(*line, 9600)) << server.logText();
  QSignalSpy lost(line.get(), &CommLine::lost);
  server.stop();
  ASSERT_TRUE(runUntil([&] { return !lost.isEmpty(); }, 5s));
  EXPECT_FALSE(line->isOpen());
  const Bytes stop = hex("A0 00 00 00 00 00 AF 0F");
  EXPECT_FALSE(line->write(stop.data(), stop.size()));
  runUntil([] { return false; }, 300ms);
  EXPECT_EQ(lost.size(), 1);
}

TEST_P(Ser2netLine, CloseSendsWhatWasWrittenFirst) {
  auto line = makeLine(url());
  ASSERT_TRUE(openAndWait(*line, 9600)) << server.logText();
  Bytes block(2000, 0x5A);
  ASSERT_TRUE(line->write(block.data(), block.size()));
  line->close();
  EXPECT_FALSE(line->isOpen());
  EXPECT_EQ(pty.read(block.size()).size(), block.size());
}

// The rate reaches the remote device over RFC 2217 (ser2net's own setting is 9600); raw TCP
// has no way to carry it.
TEST_P(Ser2netLine, TheBaudListReachesTheRemotePortOnlyOverRfc2217) {
  auto line = makeLine(url());
  ASSERT_TRUE(openAndWait(*line, 4800)) << server.logText();
  const int slave = pty.slaveFd();
  if (GetParam() == Kind::Tcp) {
    line->setBaudRate(2400);
    runUntil([] { return false; }, 300ms);
    EXPECT_EQ(speedOf(slave), static_cast<speed_t>(B9600));
    return;
  }
  EXPECT_TRUE(runUntil([&] { return speedOf(slave) == static_cast<speed_t>(B4800); }, 3s))
      << "set when it opened";
  for (const auto& [rate, speed] :
       {std::pair<int, speed_t>{2400, B2400}, std::pair<int, speed_t>{1200, B1200},
        std::pair<int, speed_t>{9600, B9600}}) {
    line->setBaudRate(rate);
    EXPECT_TRUE(runUntil([&, speed = speed] { return speedOf(slave) == speed; }, 3s)) << rate;
  }
  // The rest of the line settings: 8N1, output XON/XOFF off. (ser2net 4.3 has no inbound-only
  // XON/XOFF: it answers that request with "none", so IXOFF is not looked for here.)
  termios tio{};
  ASSERT_EQ(::tcgetattr(slave, &tio), 0);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
  EXPECT_EQ(tio.c_iflag & IXON, 0U);
}

// Nobody listening on a port of our own: refused at once on loopback; a listener whose
// backlog is full never answers the connection, so the connect timeout must end it.
TEST(NetLineOpen, NobodyListeningIsReportedWithinFiveSecondsWhileTheLoopRuns) {
  const int backlogFull = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(backlogFull, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(backlogFull, 0), 0);
  ASSERT_EQ(::getsockname(backlogFull, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Non-blocking: it stays pending in the listener's queue, which is the point.
    (void)::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(c);
  }
  const std::uint16_t silentPort = ntohs(addr.sin_port);
  const std::uint16_t closedPort = Ser2net::freeLoopbackPort();

  for (const QString& url : {QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort),
                             QStringLiteral("rfc2217://localhost:%1").arg(closedPort),
                             QStringLiteral("tcp://127.0.0.1:%1").arg(silentPort),
                             QStringLiteral("rfc2217://127.0.0.1:%1").arg(silentPort)}) {
    auto line = makeLine(url);
    QSignalSpy failed(line.get(), &CommLine::openFailed);
    QElapsedTimer ticking;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, ticking.restart()); });
    QElapsedTimer took;
    took.start();
    ticking.start();
    tick.start();
    EXPECT_FALSE(openAndWait(*line, 9600, 6s)) << url.toStdString();
    EXPECT_EQ(failed.size(), 1) << url.toStdString();
    EXPECT_LT(took.elapsed(), 5000) << url.toStdString();
    // The window would have been answering all the while (a generous bound for a busy host).
    EXPECT_LT(longestGap, 1000) << url.toStdString();
  }
  for (const int c : fillers) {
    ::close(c);
  }
  ::close(backlogFull);
}

// ser2net answers the line's question (SET-BAUDRATE 0, every few seconds) with its port's rate:
// an idle line stays open past two questions, says nothing, and still carries frames.
TEST(NetLineRfc2217, Ser2netAnswersTheLivenessQuestion) {
  PtyPair pty;
  Ser2net server(pty.slavePath());
  auto line = makeLine(server.rfc2217Url());
  QSignalSpy lost(line.get(), &CommLine::lost);
  QSignalSpy notices(line.get(), &CommLine::notice);
  ASSERT_TRUE(openAndWait(*line, 4800)) << server.logText();
  runUntil([] { return false; }, 11500ms);
  EXPECT_TRUE(lost.isEmpty()) << server.logText();
  EXPECT_TRUE(notices.isEmpty());
  const Bytes stop = hex("FF 01 00 00 00 00 01");
  ASSERT_TRUE(line->write(stop.data(), stop.size()));
  EXPECT_EQ(pty.read(stop.size()), stop);
}

}  // namespace
