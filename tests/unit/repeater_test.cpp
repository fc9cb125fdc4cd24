// Hold-to-move: press records the direction, each tick sends its move frame at the speed in
// the box at that tick, release sends one stop frame at once. Frames worked by hand.
#include <gtest/gtest.h>

#include "command/CameraCommands.h"
#include "command/CameraMotion.h"
#include "convert/StrToInt.h"
#include "support/FakePanel.h"

namespace {

constexpr int kPelcoD = 0;
constexpr int kPelcoP = 1;

struct Fixture {
  FakePanel panel;
  CapturingSink sink;
  TCommandRecord record;
  CameraMotion motion{panel, sink, record};
};

struct HoldCase {
  const char* name;
  Direction direction;
  int protocol;
  const char* speed;
  Bytes move;
};

class HeldDirection : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HeldDirection, PressSendsNothingTicksRepeatReleaseStops) {
  const HoldCase& c = GetParam();
  Fixture f;
  f.panel.protocol = c.protocol;
  f.panel.speed = c.speed;
  f.motion.Press(MoveInput::Mouse, c.direction);
  EXPECT_TRUE(f.sink.frames.empty());
  EXPECT_EQ(f.motion.HeldDirection(), c.direction);
  f.motion.Timer2Timer();
  f.motion.Timer2Timer();
  f.motion.Release(MoveInput::Mouse);
  const Bytes stop = c.protocol == kPelcoD ? Bytes{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}
                                           : Bytes{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};
  EXPECT_EQ(f.sink.frames, (std::vector<Bytes>{c.move, c.move, stop}));
  EXPECT_EQ(f.record.HeldDirection, 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, HeldDirection, ::testing::Values(
    HoldCase{"up_P_32",    Direction::Up,       kPelcoP, "32", {0xA0, 0x00, 0x00, 0x08, 0x00, 0x20, 0xAF, 0x27}},
    HoldCase{"left_D_32",  Direction::Left,     kPelcoD, "32", {0xFF, 0x01, 0x00, 0x04, 0x20, 0x00, 0x25}},
    HoldCase{"right_P_10", Direction::Right,    kPelcoP, "10", {0xA0, 0x00, 0x00, 0x02, 0x0A, 0x00, 0xAF, 0x07}},
    HoldCase{"down_D_32",  Direction::Down,     kPelcoD, "32", {0xFF, 0x01, 0x00, 0x10, 0x00, 0x20, 0x31}},
    HoldCase{"lu_P_64",    Direction::LeftUp,   kPelcoP, "64", {0xA0, 0x00, 0x00, 0x0C, 0x40, 0x40, 0xAF, 0x03}},
    HoldCase{"ld_D_32",    Direction::LeftDown, kPelcoD, "32", {0xFF, 0x01, 0x00, 0x14, 0x20, 0x20, 0x55}},
    HoldCase{"ru_P_32",    Direction::RightUp,  kPelcoP, "32", {0xA0, 0x00, 0x00, 0x0A, 0x20, 0x20, 0xAF, 0x05}},
    HoldCase{"rd_D_64",    Direction::RightDown, kPelcoD, "64", {0xFF, 0x01, 0x00, 0x12, 0x40, 0x40, 0x93}},
    HoldCase{"left_D_neg", Direction::Left,     kPelcoD, "-3", {0xFF, 0x01, 0x00, 0x04, 0xFD, 0x00, 0x02}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Repeater, NoDirectionHeldTicksSendNothing) {
  Fixture f;
  for (int i = 0; i < 5; ++i) {
    f.motion.Timer2Timer();
  }
  EXPECT_TRUE(f.sink.frames.empty());
  EXPECT_EQ(f.panel.speedReads, 0);
}

TEST(Repeater, PressAndReleaseInsideOneIntervalSendsOnlyTheStop) {
  Fixture f;
  f.motion.Press(MoveInput::Mouse, Direction::Up);
  f.motion.Release(MoveInput::Mouse);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.sink.frames, (std::vector<Bytes>{{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F}}));
}

TEST(Repeater, DiagonalReadsTheSpeedBoxOncePerAxis) {
  Fixture f;
  f.motion.Press(MoveInput::Mouse, Direction::RightDown);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.panel.speedReads, 2);
  f.motion.Press(MoveInput::Mouse, Direction::Left);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.panel.speedReads, 3);
}

// Speed, protocol and address are read at each tick, so a change shows in the next frame.
// The speed follows the box at the next tick; another protocol or camera is another target, so
// the camera that was moving gets its stop before the move goes to the new one.
TEST(Repeater, ChangesTakeEffectAtTheNextTick) {
  Fixture f;
  f.motion.Press(MoveInput::Mouse, Direction::Right);
  f.motion.Timer2Timer();
  f.panel.speed = "10";
  f.motion.Timer2Timer();
  f.panel.protocol = kPelcoD;
  f.motion.Timer2Timer();
  f.panel.address = 254;
  f.motion.Timer2Timer();
  EXPECT_EQ(f.sink.frames, (std::vector<Bytes>{
                               {0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2D},
                               {0xA0, 0x00, 0x00, 0x02, 0x0A, 0x00, 0xAF, 0x07},
                               {0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F},  // P cam 1 stops
                               {0xFF, 0x01, 0x00, 0x02, 0x0A, 0x00, 0x0D},
                               {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01},  // D cam 1 stops
                               {0xFF, 0xFF, 0x00, 0x02, 0x0A, 0x00, 0x0B},
                           }));
}

// A speed box that holds no integer at a tick: no move frame, the hold ends with one stop
// frame, and the error reaches the caller once, not at every later tick.
TEST(Repeater, SpeedThatIsNoIntegerEndsTheHoldWithAStop) {
  for (const char* text : {"", "fast", "3.5"}) {
    Fixture f;
    f.panel.speed = text;
    f.motion.Press(MoveInput::Mouse, Direction::LeftUp);
    EXPECT_THROW(f.motion.Timer2Timer(), EConvertError) << text;
    EXPECT_EQ(f.record.HeldDirection, 0) << text;
    EXPECT_NO_THROW(f.motion.Timer2Timer()) << text;
    EXPECT_EQ(f.sink.frames, (std::vector<Bytes>{{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F}}))
        << text;
  }
}

}  // namespace
