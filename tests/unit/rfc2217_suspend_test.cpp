// What FLOWCONTROL-SUSPEND covers, against a scripted RFC 2217 server: held frames are owed,
// not written (a held stop survives the server's reset and goes first when the line is back),
// no port command and no liveness question goes while suspended, a long suspension is told
// once, and a server that withdraws COM-PORT-CONTROL keeps the line.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <algorithm>
#include <chrono>

#include "serial/Rfc2217Line.h"
#include "support/EventLoop.h"
#include "support/HexBytes.h"
#include "support/MotionRig.h"
#include "support/ScriptedServers.h"

namespace {

using namespace std::chrono_literals;
using support::eventually;
using support::runFor;

// Pelco-P stops for cameras "1" and "2".
const Bytes kStop1 = hex("A0 00 00 00 00 00 AF 0F");
// Differs from kStop1 only in the address byte and the check byte.
const Bytes kStop2 = hex("A0 01 00 00 00 00 AF 0E");
// Sent by the scripted server through say() to suspend or resume the flow of data.
const Bytes kSuspend = hex("FF FA 2C 6C FF F0");
const Bytes kResume = hex("FF FA 2C 6D FF F0");
// Any COM-PORT-CONTROL command from the panel: IAC SB 44.
const Bytes kPortCommand = hex("FF FA 2C");
// SET-BAUDRATE 0: the liveness question.
const Bytes kQuestion = hex("FF FA 2C 01 00 00 00 00 FF F0");

// True when needle occurs at or after offset from. A from past the end returns false instead of
// forming an iterator beyond the end.
bool contains(const Bytes& haystack, const Bytes& needle, std::size_t from = 0) {
  return from <= haystack.size() &&
         std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from), haystack.end(),
                     needle.begin(), needle.end()) != haystack.end();
}

// The bytes from offset from onward, or empty when from is past the end; tests use it to show only
// what was sent after a mark.
Bytes after(const Bytes& bytes, std::size_t from) {
  return from <= bytes.size()
             ? Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end())
             : Bytes{};
}

// Opens a MotionRig's TComm on the server's URL and runs the event loop until the opened signal
// and then the server's handshake arrive. ok records whether both came, and every test asserts it
// first.
struct Line {
  explicit Line(TelnetServer& server) : rig(server.url()) {
    // The spy is made before Open(), so an opened signal emitted during the call is still counted.
    QSignalSpy opened(&rig.comm, &TComm::opened);
    rig.comm.Open();
    ok = eventually([&] { return !opened.isEmpty(); }) &&
         eventually([&] { return server.handshakeDone(); });
  }
  // Null when the rig's line is not an Rfc2217Line, so tests that tune intervals assert it is not
  // null first.
  Rfc2217Line* rfc() const { return qobject_cast<Rfc2217Line*>(rig.comm.line()); }

  MotionRig rig;
  bool ok = false;
};

// After the reset, both held stops reach dataOf(1), camera "1"'s before camera "2"'s, and
// dataOf(0) gets none.
TEST(Suspend, AHeldStopIsOwedAcrossAResetAndGoesFirstAfterAnotherCameraWasChosen) {
  TelnetServer server({}, 2);
  Line line(server);
  ASSERT_TRUE(line.ok);
  MotionRig& rig = line.rig;
  // Suspended before the press, so the move and both stops are held rather than written.
  server.say(kSuspend);
  runFor(200ms);

  rig.motion.Press(MoveInput::Mouse, Direction::Up);
  rig.motion.Timer2Timer();
  EXPECT_TRUE(rig.motion.moving());
  // Camera "2" chosen under the move: camera "1"'s stop is written, and held.
  rig.panel.address = 1;
  rig.motion.TargetChanged();
  rig.motion.Release(MoveInput::Mouse);
  EXPECT_FALSE(rig.motion.moving()) << "the owner counts the held stops as written";
  EXPECT_TRUE(rig.comm.owesStop()) << "but they are owed: status says moving=yes";

  QSignalSpy lost(&rig.comm, &TComm::portLost);
  QSignalSpy reopened(&rig.comm, &TComm::reopened);
  // The reset drops the connection. owesStop stays true through portLost, and the reopen is given
  // up to 8 s.
  server.reset();
  ASSERT_TRUE(eventually([&] { return !lost.isEmpty(); }));
  EXPECT_TRUE(rig.comm.owesStop()) << "lost with the line";
  ASSERT_TRUE(eventually([&] { return !reopened.isEmpty(); }, 8s));
  // 16 bytes are the two 8-byte Pelco-P stops.
  ASSERT_TRUE(eventually([&] { return server.dataOf(1).size() >= 16; }));
  const Bytes second = server.dataOf(1);
  EXPECT_EQ(Bytes(second.begin(), second.begin() + 8), kStop1)
      << "the camera that moved first, before the one selected now: " << hexText(second);
  EXPECT_EQ(Bytes(second.begin() + 8, second.begin() + 16), kStop2) << hexText(second);
  EXPECT_TRUE(server.dataOf(0).empty()) << hexText(server.dataOf(0));
  EXPECT_FALSE(rig.comm.owesStop());
}

TEST(Suspend, NothingButDataIsHeldAndTheLivenessCountWaitsForTheResume) {
  TelnetServer server({});
  Line line(server);
  ASSERT_TRUE(line.ok);
  ASSERT_NE(line.rfc(), nullptr);
  line.rfc()->setQuestionInterval(100ms);
  ASSERT_TRUE(eventually([&] { return contains(server.raw(), kQuestion); }))
      << "the question is asked while the flow runs";
  MotionRig& rig = line.rig;
  QSignalSpy lost(&rig.comm, &TComm::portLost);

  // Suspended, and answering nothing: a line that still asked would give the server up.
  server.setQuiet(true);
  server.say(kSuspend);
  runFor(200ms);
  // The byte count the server has received so far; every later check looks only past it.
  const std::size_t mark = server.raw().size();
  rig.motion.Press(MoveInput::Mouse, Direction::Up);
  rig.motion.Timer2Timer();
  // A port command tried while suspended; it must not appear in the raw bytes either.
  rig.comm.setBaudRate(4800);
  rig.motion.Timer2Timer();
  rig.motion.Release(MoveInput::Mouse);
  runFor(1000ms);
  // The tail is compared as hex text, so any byte sent during the suspension shows in the failure
  // message.
  EXPECT_EQ(hexText(after(server.raw(), mark)), "") << "no data, no command, no question";
  EXPECT_TRUE(lost.isEmpty());
  EXPECT_TRUE(rig.comm.IsOpen());

  server.setQuiet(false);
  server.say(kResume);
  ASSERT_TRUE(eventually([&] { return contains(server.raw(), kStop1, mark); }));
  EXPECT_TRUE(eventually([&] { return contains(server.raw(), kQuestion, mark); }))
      << "the questions start again after the resume";
  EXPECT_TRUE(lost.isEmpty());
  EXPECT_TRUE(rig.comm.IsOpen());
}

// With a 300 ms threshold, a 100 ms suspension gives no serverNotice. A longer one gives exactly
// one, naming the server URL and "held back", and the resume adds none.
TEST(Suspend, ASuspensionPastTheThresholdIsToldOnceAndAShortOneNotAtAll) {
  TelnetServer server({});
  Line line(server);
  ASSERT_TRUE(line.ok);
  ASSERT_NE(line.rfc(), nullptr);
  line.rfc()->setSuspensionReport(300ms);
  QSignalSpy notices(&line.rig.comm, &TComm::serverNotice);

  server.say(kSuspend);
  runFor(100ms);
  server.say(kResume);
  runFor(500ms);
  EXPECT_TRUE(notices.isEmpty());

  server.say(kSuspend);
  ASSERT_TRUE(eventually([&] { return !notices.isEmpty(); }, 3s));
  // Waiting on after the first notice shows that it is not repeated while the suspension lasts.
  runFor(700ms);
  ASSERT_EQ(notices.size(), 1);
  const QString text = notices.at(0).at(0).toString();
  EXPECT_TRUE(text.contains(server.url())) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("held back"))) << text.toStdString();
  server.say(kResume);
  runFor(400ms);
  EXPECT_EQ(notices.size(), 1) << "the resume needs no word";
}

// After the server's DONT, the line answers WONT and sends no further COM-PORT-CONTROL command,
// setBaudRate included. It stays open, reports the withdrawal once, and still carries frames.
TEST(Suspend, AWithdrawnComPortControlKeepsTheLineAndAsksNothingMore) {
  TelnetServer server({});
  Line line(server);
  ASSERT_TRUE(line.ok);
  ASSERT_NE(line.rfc(), nullptr);
  line.rfc()->setQuestionInterval(100ms);
  MotionRig& rig = line.rig;
  QSignalSpy notices(&rig.comm, &TComm::serverNotice);
  QSignalSpy lost(&rig.comm, &TComm::portLost);

  server.say(hex("FF FE 2C"));  // DONT COM-PORT-OPTION
  ASSERT_TRUE(eventually([&] { return contains(server.raw(), hex("FF FC 2C")); }))
      << "answered WONT";
  // Only bytes after the WONT are checked for port commands.
  const std::size_t mark = server.raw().size();
  rig.comm.setBaudRate(4800);
  runFor(1000ms);
  EXPECT_FALSE(contains(server.raw(), kPortCommand, mark)) << hexText(after(server.raw(), mark));
  EXPECT_TRUE(lost.isEmpty());
  ASSERT_TRUE(rig.comm.IsOpen());
  ASSERT_EQ(notices.size(), 1);
  EXPECT_TRUE(notices.at(0).at(0).toString().contains(QStringLiteral("withdrew")));

  // Frames still flow.
  rig.motion.Sendstop();
  EXPECT_TRUE(eventually([&] { return contains(server.data(), kStop1); }));
}

}  // namespace
