// TComm on a pseudo-terminal: the line settings it leaves on the device, what reaches the far
// end, baud changes on the open port, and input from the camera.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "link/Comm1.h"
#include "serial/TComm.h"
#include "support/Pty.h"

namespace {

using Bytes = PtyPair::Bytes;

// A terminal as a login shell leaves it: everything the panel must undo.
void makeCooked(int fd) {
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  tio.c_iflag |= IXON | IXANY | ICRNL;
  tio.c_iflag &= ~IXOFF;
  tio.c_oflag |= OPOST | ONLCR;
  tio.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  tio.c_cflag |= CSTOPB | CRTSCTS;
  tio.c_cc[VSTART] = 0x01;
  tio.c_cc[VSTOP] = 0x02;
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
}

termios lineOf(int fd) {
  termios tio{};
  EXPECT_EQ(::tcgetattr(fd, &tio), 0);
  return tio;
}

// 8 data bits, no parity, 1 stop bit, raw, no RTS/CTS, output XON/XOFF off, input XON/XOFF on.
void expectComm1Line(const termios& tio, speed_t speed) {
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & PARENB, 0U);
  EXPECT_EQ(tio.c_cflag & CSTOPB, 0U);
  EXPECT_EQ(tio.c_cflag & CRTSCTS, 0U);
  EXPECT_NE(tio.c_cflag & CLOCAL, 0U);
  EXPECT_NE(tio.c_iflag & IXOFF, 0U) << "input XON/XOFF must be on";
  EXPECT_EQ(tio.c_iflag & (IXON | IXANY), 0U) << "output must ignore XON/XOFF";
  EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0U);
  EXPECT_EQ(tio.c_oflag & OPOST, 0U);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0U);
  EXPECT_EQ(tio.c_cc[VSTART], 0x11);
  EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
  EXPECT_EQ(::cfgetospeed(&tio), speed);
  EXPECT_EQ(::cfgetispeed(&tio), speed);
}

class CommLine : public ::testing::Test {
 protected:
  void SetUp() override {
    makeCooked(pty.slaveFd());
    configureComm1(comm);
    comm.setPortResolver(
        [this](const QString&) { return QString::fromStdString(pty.slavePath()); });
    comm.Open();
    ASSERT_TRUE(comm.IsOpen());
  }

  bool write(const Bytes& bytes) { return comm.Write(bytes.data(), bytes.size()); }

  PtyPair pty;
  TComm comm;
};

TEST_F(CommLine, OpensWithTheDesignedLineSettings) {
  expectComm1Line(lineOf(pty.slaveFd()), B9600);
}

TEST_F(CommLine, EveryBaudChangeKeepsTheLineSettings) {
  const std::vector<std::pair<int, speed_t>> rates{
      {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600}};
  for (const auto& [rate, speed] : rates) {
    SCOPED_TRACE(rate);
    comm.setBaudRate(rate);
    EXPECT_EQ(comm.BaudRate(), rate);
    expectComm1Line(lineOf(pty.slaveFd()), speed);
  }
}

TEST_F(CommLine, EveryByteValuePassesUnchanged) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) {
    all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  }
  ASSERT_TRUE(write(all));
  EXPECT_EQ(pty.read(all.size()), all);
  EXPECT_TRUE(pty.readUntilQuiet().empty()) << "nothing added, 0x0A not expanded to 0D 0A";
}

TEST_F(CommLine, BaudChangeReprogramsTheOpenPortWithoutReopening) {
  const QString path = comm.devicePath();
  // Status flags belong to the open file: a reopen would come back without the marker.
  const int before = comm.handle();
  ASSERT_GE(before, 0);
  ASSERT_EQ(::fcntl(before, F_SETFL, ::fcntl(before, F_GETFL) | O_APPEND), 0);

  comm.setBaudRate(2400);

  EXPECT_EQ(outputSpeedOf(pty.slaveFd()), static_cast<speed_t>(B2400));
  EXPECT_EQ(comm.devicePath(), path);
  ASSERT_EQ(comm.handle(), before);
  EXPECT_NE(::fcntl(comm.handle(), F_GETFL) & O_APPEND, 0) << "the port was reopened";

  const Bytes frame{0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29};
  ASSERT_TRUE(write(frame));
  EXPECT_EQ(pty.read(frame.size()), frame);
}

TEST_F(CommLine, SameRateAgainLeavesTheLineAlone) {
  comm.setBaudRate(2400);
  // Someone else moves the line; setting the rate the component already has must not touch it.
  termios tio = lineOf(pty.slaveFd());
  ::cfsetspeed(&tio, B4800);
  ASSERT_EQ(::tcsetattr(pty.slaveFd(), TCSANOW, &tio), 0);

  comm.setBaudRate(2400);

  EXPECT_EQ(outputSpeedOf(pty.slaveFd()), static_cast<speed_t>(B4800));
}

TEST_F(CommLine, TenThousandFramesArriveWholeAndInOrder) {
  constexpr std::size_t kFrames = 10000;
  Bytes expected;
  expected.reserve(kFrames * 8);
  for (std::size_t i = 0; i < kFrames; ++i) {
    // Pelco P shaped, numbered in bytes 2 and 3 so a lost, doubled or swapped frame shows.
    Bytes frame{0xA0,
                0x00,
                static_cast<std::uint8_t>(i >> 8),
                static_cast<std::uint8_t>(i & 0xFF),
                0x00,
                0x20,
                0xAF,
                0x00};
    for (std::size_t b = 0; b < 7; ++b) {
      frame[7] ^= frame[b];
    }
    ASSERT_TRUE(write(frame)) << "frame " << i;
    expected.insert(expected.end(), frame.begin(), frame.end());
  }
  const Bytes got = pty.read(expected.size(), std::chrono::seconds(30));
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_TRUE(comm.IsOpen()) << "a full kernel buffer is not a lost port";
}

TEST_F(CommLine, InputFromTheCameraIsReadAndDropped) {
  // Far more than any tty buffer holds: the writer only gets through if the panel keeps reading.
  const Bytes chatter(1 << 20, 0x13);
  pty.write(chatter);

  const Bytes frame{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
  ASSERT_TRUE(write(frame));
  EXPECT_EQ(pty.readUntilQuiet(), frame) << "XOFF from the camera must not hold our output";
  EXPECT_TRUE(comm.IsOpen());
}

// What the camera sends is handed on whole and in order, every byte value, while frames go out.
TEST_F(CommLine, InputIsHandedOnInOrderWhileFramesGoOut) {
  QByteArray got;
  QObject::connect(&comm, &TComm::received, [&](const QByteArray& bytes) { got += bytes; });
  Bytes sent;
  for (int round = 0; round < 64; ++round) {
    for (int i = 0; i < 256; ++i) {
      sent.push_back(static_cast<std::uint8_t>(i));
    }
  }
  pty.write(sent);
  const Bytes frame{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
  ASSERT_TRUE(write(frame));
  EXPECT_EQ(pty.readUntilQuiet(), frame);
  QDeadlineTimer deadline(std::chrono::seconds(5));
  while (static_cast<std::size_t>(got.size()) < sent.size() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_TRUE(Bytes(got.begin(), got.end()) == sent) << got.size() << " of " << sent.size();
}

// Only the line in use hands on: after a switch, the old device's far end is no longer heard.
TEST_F(CommLine, OnlyTheLineInUseIsHeard) {
  PtyPair other;
  QByteArray got;
  QObject::connect(&comm, &TComm::received, [&](const QByteArray& bytes) { got += bytes; });
  comm.setPortResolver([&](const QString& name) {
    return QString::fromStdString(name == QStringLiteral("COM2") ? other.slavePath()
                                                                 : pty.slavePath());
  });
  comm.SwitchTo(QStringLiteral("COM2"));
  ASSERT_TRUE(comm.IsOpen());
  pty.write(Bytes{0x01, 0x02});
  other.write(Bytes{0xFF, 0x02, 0x00, 0x59, 0x00, 0x00, 0x5B});
  QDeadlineTimer deadline(std::chrono::seconds(5));
  while (got.size() < 7 && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_EQ(got, QByteArray::fromHex("ff02005900005b"));
}

}  // namespace
