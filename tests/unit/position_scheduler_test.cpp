// When the panel asks, with the owner of motion writing through the scheduler as the panel
// wires it, on a fake clock. Pelco D camera 1, frames worked by hand (sum of bytes 1..5):
//   ask pan FF 01 00 51 00 00 52, tilt ... 53 .. 54, zoom ... 55 .. 56; stop FF 01 00 00 00 00 01
//   up at the box's 32: FF 01 00 08 00 20 29; right-up: FF 01 00 0A 20 20 4B
// The answer window at 9600 8N1: 7 bytes of 10 bits (7.3 ms, 8 whole) + 100 ms = 108 ms.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "command/CameraMotion.h"
#include "command/PositionScheduler.h"
#include "support/FakePanel.h"
#include "support/HexBytes.h"

namespace {

using namespace std::chrono_literals;
using Clock = PositionScheduler::Clock;

const std::string kAskPan = "FF 01 00 51 00 00 52";
const std::string kAskTilt = "FF 01 00 53 00 00 54";
const std::string kAskZoom = "FF 01 00 55 00 00 56";
const std::string kStop = "FF 01 00 00 00 00 01";
const std::string kUp = "FF 01 00 08 00 20 29";
const std::string kRightUp = "FF 01 00 0A 20 20 4B";
const char* const kPan90 = "FF 01 00 59 23 28 A5";
const char* const kTilt10Down = "FF 01 00 5B 03 E8 47";
const char* const kZoomHalf = "FF 01 00 5D 80 00 DE";

struct Line : FrameSink {
  bool up = true;
  std::vector<std::string> frames;
  bool write(std::span<const std::uint8_t> bytes) override {
    if (up) {
      frames.push_back(hexText(bytes));
    }
    return up;
  }
  std::vector<std::string> take() { return std::exchange(frames, {}); }
};

struct Rig {
  explicit Rig(PositionMode m = PositionMode::PelcoD) : mode(m) {
    panel.protocol = 0;
    scheduler.setClock([this] { return now; });
    scheduler.setSelected([this] {
      return PositionScheduler::Selected{{panel.protocol, panel.address}, mode};
    });
    scheduler.setMoving([this] { return motion.moving(); });
    scheduler.setLine(9600, 10, false);
    motion.setClock([this] { return now; });
    scheduler.poll();  // the panel starts with camera 1 selected
  }
  void tick() {
    motion.Timer2Timer();
    scheduler.tick();
  }
  // Time passes with the idle line's timer running.
  void wait(std::chrono::milliseconds span) {
    const Clock::time_point end = now + span;
    while (true) {
      const auto due = scheduler.nextDue();
      if (!due || *due > end) {
        break;
      }
      now = std::max(now, *due);
      scheduler.poll();
    }
    now = end;
  }
  // What the camera says, heard as the panel hears it.
  void answer(const char* bytes) {
    std::vector<PositionReport> reports;
    reader.feed(hex(bytes), now, reports);
    for (const PositionReport& r : reports) {
      scheduler.heard(r.framing == PositionMode::PelcoDInP ? r.address : r.address - 1, r.framing,
                      r.axis, r.answersQuestion);
    }
  }

  PositionMode mode;
  Clock::time_point now = Clock::time_point{} + 1h;
  FakePanel panel;
  Line line;
  PositionReader reader;
  PositionScheduler scheduler{line, reader};
  TCommandRecord record;
  CameraMotion motion{panel, scheduler, record};
};

using Frames = std::vector<std::string>;

TEST(PositionScheduler, ACameraNotSetToAnswerGetsExactlyTheOwnersFrames) {
  Rig rig(PositionMode::Off);
  rig.motion.Press(MoveInput::Mouse, Direction::Up);
  rig.tick();
  rig.now += 300ms;
  rig.tick();
  rig.motion.StopMove(MoveInput::Mouse);
  rig.wait(20s);
  rig.tick();
  EXPECT_EQ(rig.line.take(), (Frames{kUp, kUp, kStop}));
  rig.scheduler.ask([](bool answered) { EXPECT_FALSE(answered); });
  EXPECT_TRUE(rig.line.take().empty());
}

TEST(PositionScheduler, WhileMovingOneMovingAxisPerTickRightAfterItsFrame) {
  Rig rig;
  rig.line.take();
  rig.motion.Press(MoveInput::Mouse, Direction::RightUp);
  rig.tick();
  EXPECT_EQ(rig.line.take(), (Frames{kRightUp, kAskPan}));
  rig.now += 20ms;
  rig.answer(kPan90);
  rig.now += 280ms;
  rig.tick();
  EXPECT_EQ(rig.line.take(), (Frames{kRightUp, kAskTilt}));
  // Unanswered: its window closes before the next tick, which asks the other axis.
  rig.wait(300ms);
  rig.tick();
  EXPECT_EQ(rig.line.take(), (Frames{kRightUp, kAskPan}));
  // Nothing asked between the ticks while it moves.
  rig.answer(kPan90);
  rig.wait(250ms);
  EXPECT_TRUE(rig.line.take().empty());
}

TEST(PositionScheduler, AStopNeverWaitsAndGoesAgainWhenTheWindowCloses) {
  Rig rig;
  rig.line.take();
  rig.motion.Press(MoveInput::Mouse, Direction::Up);
  rig.tick();
  rig.now += 10ms;
  rig.motion.StopMove(MoveInput::Mouse);  // the question is out
  EXPECT_EQ(rig.line.take(), (Frames{kUp, kAskTilt, kStop}));
  rig.wait(97ms);
  EXPECT_TRUE(rig.line.take().empty());
  rig.wait(1ms);  // 108 ms after the question
  EXPECT_EQ(rig.line.take(), (Frames{kStop}));

  // Answered before the window closes: the stop goes again at the answer.
  Rig answered;
  answered.line.take();
  answered.motion.Press(MoveInput::Mouse, Direction::Up);
  answered.tick();
  answered.motion.StopMove(MoveInput::Mouse);
  answered.now += 5ms;
  answered.answer(kTilt10Down);
  EXPECT_EQ(answered.line.take(), (Frames{kUp, kAskTilt, kStop, kStop}));
}

TEST(PositionScheduler, AStopOvertakenByANewMoveIsNotSentAgain) {
  Rig rig;
  rig.line.take();
  rig.motion.Press(MoveInput::Keyboard, Direction::Up);
  rig.tick();
  rig.motion.Release(MoveInput::Keyboard);
  rig.motion.Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{0, 0x20});
  rig.wait(200ms);
  EXPECT_EQ(rig.line.take(), (Frames{kUp, kAskTilt, kStop, kUp}));
}

TEST(PositionScheduler, AfterAStopPanTiltAndZoomThenEveryInterval) {
  Rig rig;
  rig.line.take();
  rig.motion.Press(MoveInput::Mouse, Direction::Up);
  rig.tick();
  rig.answer(kTilt10Down);
  rig.motion.StopMove(MoveInput::Mouse);
  rig.line.take();
  rig.wait(499ms);
  EXPECT_TRUE(rig.line.take().empty());
  rig.wait(1ms);
  EXPECT_EQ(rig.line.take(), (Frames{kAskPan}));
  rig.answer(kPan90);
  EXPECT_EQ(rig.line.take(), (Frames{kAskTilt}));
  rig.answer(kTilt10Down);
  EXPECT_EQ(rig.line.take(), (Frames{kAskZoom}));
  rig.answer(kZoomHalf);
  rig.wait(4999ms);
  EXPECT_TRUE(rig.line.take().empty());
  rig.wait(1ms);
  EXPECT_EQ(rig.line.take(), (Frames{kAskPan}));

  // 0: only when asked.
  Rig asked;
  PositionScheduler::Options options;
  options.interval = 0ms;
  asked.scheduler.setOptions(options);
  asked.wait(600ms);
  asked.answer(kPan90);
  asked.answer(kTilt10Down);
  asked.answer(kZoomHalf);
  asked.line.take();
  asked.wait(60s);
  EXPECT_TRUE(asked.line.take().empty());
}

TEST(PositionScheduler, ThreeUnansweredMakeNoAnswerUntilAskedOrTheLineIsBack) {
  Rig rig;
  std::vector<int> changed;
  rig.scheduler.setNoAnswerChanged([&](int address) { changed.push_back(address); });
  rig.line.take();
  rig.wait(500ms + 3 * 108ms);
  // One after another, each unanswered one not asked again at once.
  EXPECT_EQ(rig.line.take(), (Frames{kAskPan, kAskTilt, kAskZoom}));
  EXPECT_TRUE(rig.scheduler.noAnswer(0));
  EXPECT_EQ(changed, std::vector<int>{0});
  rig.wait(60s);
  rig.motion.Press(MoveInput::Mouse, Direction::Up);
  rig.tick();
  rig.motion.StopMove(MoveInput::Mouse);
  rig.wait(10s);
  EXPECT_EQ(rig.line.take(), (Frames{kUp, kStop}));

  std::vector<bool> done;
  rig.scheduler.ask([&](bool answered) { done.push_back(answered); });
  EXPECT_FALSE(rig.scheduler.noAnswer(0));
  EXPECT_EQ(rig.line.take(), (Frames{kAskPan}));
  rig.answer(kPan90);
  rig.answer(kTilt10Down);
  EXPECT_TRUE(done.empty());
  rig.answer(kZoomHalf);
  EXPECT_EQ(done, std::vector<bool>{true});
  EXPECT_EQ(rig.line.take(), (Frames{kAskTilt, kAskZoom}));

  // An ask that a window closes on says so.
  rig.scheduler.ask([&](bool answered) { done.push_back(answered); });
  rig.wait(200ms);
  EXPECT_EQ(done, (std::vector<bool>{true, false}));

  rig.wait(60s);  // three misses again
  ASSERT_TRUE(rig.scheduler.noAnswer(0));
  rig.line.take();
  rig.scheduler.lineBack();
  EXPECT_FALSE(rig.scheduler.noAnswer(0));
  rig.wait(500ms);
  EXPECT_EQ(rig.line.take(), (Frames{kAskPan}));
}

TEST(PositionScheduler, OnlyTheCameraAskedAnswersAndTheEchoIsNoAnswer) {
  Rig rig;
  rig.line.take();
  rig.wait(500ms);
  ASSERT_EQ(rig.line.take(), (Frames{kAskPan}));
  rig.answer("FF 01 00 51 00 00 52");  // the adapter's echo
  rig.answer("FF 02 00 59 23 28 A6");  // camera 2
  rig.answer(kTilt10Down);             // camera 1, but not what was asked
  EXPECT_TRUE(rig.scheduler.outstanding());
  rig.answer(kPan90);
  EXPECT_EQ(rig.line.take(), (Frames{kAskTilt}));
}

TEST(PositionScheduler, PelcoPFramingAndTheNetworksWindow) {
  Rig rig(PositionMode::PelcoDInP);
  rig.scheduler.setLine(9600, 10, true);
  rig.line.take();
  rig.wait(500ms);
  // 8 bytes of 10 bits: 8.3 ms, 9 whole, and 300 ms.
  EXPECT_EQ(rig.scheduler.answerWindow(PositionMode::PelcoDInP), 309ms);
  EXPECT_EQ(rig.line.take(), (Frames{"A0 00 00 51 00 00 AF 5E"}));
  rig.answer("A0 00 00 59 23 28 AF 5D");
  EXPECT_EQ(rig.line.take(), (Frames{"A0 00 00 53 00 00 AF 5C"}));
}

// A go-to moves the axes it sends; arrived, the camera is read once it settled.
TEST(PositionScheduler, AGoToIsAskedAtTheTicksUntilItEnds) {
  Rig rig;
  rig.line.take();
  const std::array goals{AxisGoal{PositionAxis::Pan, 18000}, AxisGoal{PositionAxis::Zoom, 32768}};
  rig.motion.GoTo(MoveInput::Remote, goals);
  rig.tick();
  EXPECT_EQ(rig.line.take(), (Frames{"FF 01 00 4B 46 50 E2", "FF 01 00 4F 80 00 D0", kAskPan}));
  rig.answer("FF 01 00 01 FF 01 00 59 46 50 F0");  // the general response, then pan 180
  rig.now += 300ms;
  rig.tick();
  EXPECT_EQ(rig.line.take(), (Frames{kAskZoom}));
  rig.answer(kZoomHalf);
  rig.motion.EndGoTo(MoveInput::Remote, true);
  rig.now += 300ms;
  rig.tick();
  EXPECT_TRUE(rig.line.take().empty());
  rig.wait(500ms);
  EXPECT_EQ(rig.line.take(), (Frames{kAskPan}));
}

// Another camera selected: the one before is no longer asked; one not set to answer never is.
TEST(PositionScheduler, FollowsTheSelection) {
  Rig rig;
  rig.line.take();
  rig.wait(500ms);
  rig.answer(kPan90);
  EXPECT_EQ(rig.line.take(), (Frames{kAskPan, kAskTilt}));
  rig.panel.address = 1;
  rig.mode = PositionMode::Off;
  rig.wait(60s);
  EXPECT_TRUE(rig.line.take().empty());
  rig.mode = PositionMode::PelcoD;
  rig.scheduler.poll();  // as the panel does when its lists change
  rig.wait(500ms);
  EXPECT_EQ(rig.line.take(), (Frames{"FF 02 00 51 00 00 53"}));
}

}  // namespace
