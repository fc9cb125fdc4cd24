// A new rate under a held move is a change of line: the stop goes at the old rate and leaves
// before the rate changes (a device drains it, an RFC 2217 server gets it before SET-BAUDRATE),
// and the hold goes on at the new rate at the next tick.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <thread>

#include "serial/DeviceLine.h"
#include "serial/Rfc2217Line.h"
#include "support/EventLoop.h"
#include "support/HexBytes.h"
#include "support/MotionRig.h"
#include "support/Pty.h"
#include "support/ScriptedServers.h"

namespace {

using namespace std::chrono_literals;
using support::eventually;

// Pelco-P, camera "1": the stop; the panel's UP at the speed box's 32 sets the tilt-up bit.
const Bytes kStop = hex("A0 00 00 00 00 00 AF 0F");
// IAC SB COM-PORT-OPTION SET-BAUDRATE 4800 IAC SE.
const Bytes kSetRate4800 = hex("FF FA 2C 01 00 00 12 C0 FF F0");

bool isUp(const Bytes& frame) {
  return frame.size() == 8 && frame[0] == 0xA0 && frame[3] == 0x08;
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

std::size_t find(const Bytes& haystack, const Bytes& needle, std::size_t from = 0) {
  if (from > haystack.size()) {
    return kNone;
  }
  const auto at = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from), haystack.end(),
                              needle.begin(), needle.end());
  return at == haystack.end() ? kNone : static_cast<std::size_t>(at - haystack.begin());
}

// Fills the panel's direction of the pty (slave to master) until the kernel takes no more, so
// that what the panel writes next waits in its own queue until the master is read.
std::size_t fillTowardsMaster(int slaveFd) {
  const int flags = ::fcntl(slaveFd, F_GETFL);
  ::fcntl(slaveFd, F_SETFL, flags | O_NONBLOCK);
  const Bytes filler(4096, 0x55);
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::write(slaveFd, filler.data(), filler.size());
    if (n <= 0) {
      break;
    }
    total += static_cast<std::size_t>(n);
  }
  ::fcntl(slaveFd, F_SETFL, flags);
  return total;
}

TEST(RateChange, OnADeviceTheStopLeavesAtTheOldRateBeforeTheChangeAndTheHoldGoesOn) {
  PtyPair pty;
  MotionRig rig(QString::fromStdString(pty.slavePath()));
  rig.comm.Open();
  ASSERT_TRUE(rig.comm.IsOpen());
  ASSERT_EQ(outputSpeedOf(pty.masterFd()), B9600);

  rig.motion.Press(MoveInput::Mouse, Direction::Up);
  rig.motion.Timer2Timer();
  const Bytes up = pty.read(8);
  ASSERT_TRUE(isUp(up)) << hexText(up);

  // The kernel's buffer full: the stop can only leave as the master is read, so a change that
  // did not wait for it would find it still queued.
  const std::size_t filler = fillTowardsMaster(pty.slaveFd());
  ASSERT_GT(filler, 0u);
  Bytes arrived;
  std::thread reader;
  // The master is read from the moment the stop has been written (this runs after the owner of
  // motion's handler), so the stop can leave only while the change waits for it.
  QObject::connect(&rig.comm, &TComm::lineChanging, [&] {
    reader = std::thread([&] {
      std::uint8_t buf[4096];
      const auto end = std::chrono::steady_clock::now() + 5s;
      while (arrived.size() < filler + kStop.size() && std::chrono::steady_clock::now() < end) {
        pollfd p{pty.masterFd(), POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) {
          continue;
        }
        const ssize_t n = ::read(pty.masterFd(), buf, sizeof buf);
        if (n > 0) {
          arrived.insert(arrived.end(), buf, buf + n);
        }
      }
    });
  });
  rig.comm.setBaudRate(4800);
  ASSERT_TRUE(reader.joinable());
  const auto* device = qobject_cast<DeviceLine*>(rig.comm.line());
  ASSERT_NE(device, nullptr);
  const std::size_t queuedAtChange = device->queuedBytes();
  reader.join();
  EXPECT_EQ(queuedAtChange, 0u) << "the rate changed with the stop still waiting to leave";
  ASSERT_EQ(arrived.size(), filler + kStop.size()) << "drained, never flushed";
  EXPECT_EQ(Bytes(arrived.end() - 8, arrived.end()), kStop) << hexText(arrived);
  EXPECT_EQ(outputSpeedOf(pty.masterFd()), B4800);

  // The hold goes on, at the new rate, at the next tick.
  rig.motion.Timer2Timer();
  EXPECT_EQ(pty.read(8), up);
  EXPECT_EQ(rig.trace.lines.mid(rig.trace.lines.indexOf(frameLine(kStop))),
            (QStringList{frameLine(kStop), QStringLiteral("rate 4800"), frameLine(up)}))
      << rig.trace.lines.join(u'\n').toStdString();
}

// Nothing moving: a new rate sends nothing at all.
TEST(RateChange, WithNothingMovingARateChangeSendsNoFrame) {
  PtyPair pty;
  MotionRig rig(QString::fromStdString(pty.slavePath()));
  rig.comm.Open();
  rig.comm.setBaudRate(4800);
  EXPECT_EQ(outputSpeedOf(pty.masterFd()), B4800);
  EXPECT_TRUE(pty.readUntilQuiet().empty());
}

struct NetRig {
  explicit NetRig(TelnetServer& server) : rig(server.url()) {
    QSignalSpy opened(&rig.comm, &TComm::opened);
    rig.comm.Open();
    ok = eventually([&] { return !opened.isEmpty(); }) &&
         eventually([&] { return server.handshakeDone(); });
  }
  MotionRig rig;
  bool ok = false;
};

TEST(RateChange, OverRfc2217TheStopIsInTheStreamBeforeSetBaudrate) {
  TelnetServer server({});
  NetRig net(server);
  ASSERT_TRUE(net.ok);
  MotionRig& rig = net.rig;
  rig.motion.Press(MoveInput::Mouse, Direction::Up);
  rig.motion.Timer2Timer();
  ASSERT_TRUE(eventually([&] { return server.data().size() == 8; }));
  const Bytes up = server.data();
  ASSERT_TRUE(isUp(up));

  rig.comm.setBaudRate(4800);
  rig.motion.Timer2Timer();
  ASSERT_TRUE(eventually([&] { return server.data().size() == 24; })) << hexText(server.data());
  const Bytes raw = server.raw();
  const std::size_t firstUp = find(raw, up);
  const std::size_t stop = find(raw, kStop);
  const std::size_t rate = find(raw, kSetRate4800);
  const std::size_t secondUp = find(raw, up, firstUp + 1);
  ASSERT_NE(stop, kNone) << hexText(raw);
  ASSERT_NE(rate, kNone) << hexText(raw);
  ASSERT_NE(secondUp, kNone) << hexText(raw);
  EXPECT_LT(firstUp, stop);
  EXPECT_LT(stop, rate) << "SET-BAUDRATE went out between the moves, before the stop";
  EXPECT_LT(rate, secondUp);
}

// Suspended, the stop and the rate wait together and leave in their order at the resume: the
// stop (old rate), SET-BAUDRATE, then the move the next tick held at the new rate. The stop is
// not overtaken by that later move.
TEST(RateChange, UnderASuspendedFlowTheRateWaitsBehindTheStopWrittenBeforeIt) {
  TelnetServer server({});
  NetRig net(server);
  ASSERT_TRUE(net.ok);
  MotionRig& rig = net.rig;
  rig.motion.Press(MoveInput::Mouse, Direction::Up);
  rig.motion.Timer2Timer();
  ASSERT_TRUE(eventually([&] { return server.data().size() == 8; }));
  const Bytes up = server.data();
  const std::size_t before = server.raw().size();

  server.say(hex("FF FA 2C 6C FF F0"));
  auto* line = qobject_cast<Rfc2217Line*>(rig.comm.line());
  ASSERT_NE(line, nullptr);
  // The suspension read before anything is written.
  support::runFor(200ms);
  rig.comm.setBaudRate(4800);
  rig.motion.Timer2Timer();
  support::runFor(300ms);
  EXPECT_EQ(server.raw().size(), before) << "nothing leaves while suspended, no command either";
  EXPECT_TRUE(rig.comm.owesStop());

  server.say(hex("FF FA 2C 6D FF F0"));
  ASSERT_TRUE(eventually([&] { return server.data().size() == 24; })) << hexText(server.data());
  const Bytes raw = server.raw();
  const std::size_t stop = find(raw, kStop, before);
  const std::size_t rate = find(raw, kSetRate4800, before);
  const std::size_t secondUp = find(raw, up, before);
  ASSERT_NE(stop, kNone) << hexText(raw);
  ASSERT_NE(rate, kNone) << hexText(raw);
  ASSERT_NE(secondUp, kNone) << hexText(raw);
  EXPECT_LT(stop, rate);
  EXPECT_LT(rate, secondUp);
  EXPECT_FALSE(rig.comm.owesStop());
}

}  // namespace
