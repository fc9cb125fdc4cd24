// The mouse and a controller's stick share one hold. A stick move is sent at once with its own
// per-axis speeds and the ticks repeat those; the mouse's ticks read the box as always.
// Pelco P, entry "1": A0 00 <data 1..4> AF <XOR of bytes 0..6>.
#include <gtest/gtest.h>

#include "command/CameraCommands.h"
#include "command/CameraMotion.h"
#include "support/FakePanel.h"
#include "support/HexBytes.h"

namespace {

struct Fixture {
  FakePanel panel;
  CapturingSink sink;
  TCommandRecord record;
  CameraMotion motion{panel, sink, record};
};

const Bytes kStop = hex("A0 00 00 00 00 00 AF 0F");

TEST(SharedHold, StickMoveGoesAtOnceAndTicksRepeatItsOwnSpeeds) {
  Fixture f;
  f.motion.Drive(MoveInput::Stick, Direction::RightDown, AxisSpeeds{16, 5});
  f.motion.Timer2Timer();
  // 0F ^ 12 ^ 10 ^ 05 = 08
  const Bytes move = hex("A0 00 00 12 10 05 AF 08");
  EXPECT_EQ(f.sink.frames, (std::vector<Bytes>{move, move}));
  EXPECT_EQ(f.panel.speedReads, 0);
  EXPECT_EQ(f.motion.holdOwner(), MoveInput::Stick);
}

TEST(SharedHold, AStraightMoveCarriesZeroOnTheOtherAxis) {
  Fixture f;
  f.motion.Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{9, 20});
  EXPECT_EQ(f.sink.frames, (std::vector<Bytes>{hex("A0 00 00 08 00 14 AF 13")}));
}

TEST(SharedHold, TheMouseTakesOverAndItsTicksReadTheBox) {
  Fixture f;
  f.motion.Drive(MoveInput::Stick, Direction::Left, AxisSpeeds{3, 0});
  f.motion.Press(MoveInput::Mouse, Direction::Up);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.motion.holdOwner(), MoveInput::Mouse);
  EXPECT_EQ(f.sink.frames.back(), hex("A0 00 00 08 00 20 AF 27"));  // the box's 32
  // The stick, still out, was overtaken: its moves are refused until it comes back to rest.
  EXPECT_EQ(f.motion.Drive(MoveInput::Stick, Direction::Left, AxisSpeeds{4, 0}),
            MoveOutcome::Overtaken);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.sink.frames.back(), hex("A0 00 00 08 00 20 AF 27"));
  EXPECT_EQ(f.motion.Release(MoveInput::Stick), MoveOutcome::Sent);  // ends nothing of the mouse's
  EXPECT_EQ(f.motion.holdOwner(), MoveInput::Mouse);
  // Out again after its rest: it owns the hold once more, with its own speed.
  f.motion.Drive(MoveInput::Stick, Direction::Left, AxisSpeeds{3, 0});
  f.motion.Timer2Timer();
  EXPECT_EQ(f.sink.frames.back(), hex("A0 00 00 04 03 00 AF 08"));
}

// The window's release is a stop: it ends the move whoever holds it.
TEST(SharedHold, AStopFromEitherEndsIt) {
  for (const bool stickLast : {false, true}) {
    Fixture f;
    if (stickLast) {
      f.motion.Press(MoveInput::Mouse, Direction::Up);
      f.motion.Drive(MoveInput::Stick, Direction::Right, AxisSpeeds{7, 0});
    } else {
      f.motion.Drive(MoveInput::Stick, Direction::Right, AxisSpeeds{7, 0});
      f.motion.Press(MoveInput::Mouse, Direction::Up);
    }
    f.sink.frames.clear();
    f.motion.StopMove(MoveInput::Mouse);
    f.motion.Timer2Timer();
    EXPECT_EQ(f.sink.frames, (std::vector<Bytes>{kStop})) << stickLast;
    EXPECT_EQ(f.record.HeldDirection, 0);
  }
}

TEST(SharedHold, PresetCallWithAGivenNumberIsTheCallButtonsFrame) {
  Fixture f;
  f.motion.CallPreset(4);
  f.panel.protocol = 0;  // Pelco D: FF 01 00 07 00 04, sum 0C
  f.motion.CallPreset(4);
  f.panel.protocol = 2;  // B01: nothing
  f.motion.CallPreset(4);
  EXPECT_EQ(f.sink.frames,
            (std::vector<Bytes>{hex("A0 00 00 07 00 04 AF 0C"), hex("FF 01 00 07 00 04 0C")}));
}

}  // namespace
