// Absolute moves through the owner of motion, and the units they are given in. Frames worked by
// hand, Pelco D camera 1: FF 01 <command 1, 2, data 1, 2> <sum of bytes 1..5>; go to pan 4B,
// tilt 4D, zoom 4F with the value big-endian in the data bytes. Pelco P entry 1:
// A0 00 <data 1..4> AF <XOR of bytes 0..6>.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "command/CameraMotion.h"
#include "command/CameraPosition.h"
#include "support/FakePanel.h"
#include "support/HexBytes.h"

namespace {

// Protocol selections as the fake panel reports them. B01 has no go-to frame.
constexpr int kPelcoD = 0;
constexpr int kPelcoP = 1;
constexpr int kB01 = 2;

// Two remote clients, told apart by their number, act as rival owners of motion.
const MoveSource kClientA{MoveInput::Remote, 1};
const MoveSource kClientB{MoveInput::Remote, 2};

// ---- Units -------------------------------------------------------------------------------

struct UnitRow {
  // Each row holds a raw camera value, the setup it is read under and the figure the operator sees
  // for it.
  const char* name;
  PositionAxis axis;
  std::uint16_t raw;
  PositionSetup setup;
  double shown;
};

void PrintTo(const UnitRow& row, std::ostream* out) {
  *out << row.name;
}

// Returns a setup that reads tilt up as negative, which mirrors the sign of every tilt.
PositionSetup flipped() {
  PositionSetup s;
  s.tiltUpNegative = true;
  return s;
}
PositionSetup offset(double degrees) {
  PositionSetup s;
  s.panOffset = degrees;
  return s;
}

// Converts raw to the operator's units for the row's axis. Zoom leaves the switch by break, so
// every enum value is handled and the function still ends in a return.
double shown(const UnitRow& row) {
  switch (row.axis) {
    case PositionAxis::Pan:
      return panDegrees(row.raw, row.setup);
    case PositionAxis::Tilt:
      return tiltDegrees(row.raw, row.setup);
    case PositionAxis::Zoom:
      break;
  }
  return zoomPercent(row.raw);
}

// Converts the shown value back to raw, the reverse of shown().
std::uint16_t back(const UnitRow& row) {
  switch (row.axis) {
    case PositionAxis::Pan:
      return panRaw(row.shown, row.setup);
    case PositionAxis::Tilt:
      return tiltRaw(row.shown, row.setup);
    case PositionAxis::Zoom:
      break;
  }
  return zoomRaw(row.shown);
}

class Units : public ::testing::TestWithParam<UnitRow> {};

// Pan raw counts hundredths of a degree, so 9000 is 90. The offset is added and wrapped: 35000
// with +20 is 350 + 20 = 370, shown as 10. Tilt 1000 is 10 down and 35000, 1000 short of 36000, is
// 10 up. Zoom 32768 is 32768 × 100 / 65535 ≈ 50.0008 percent.
TEST_P(Units, RawToTheOperatorsUnitsAndBack) {
  const UnitRow& row = GetParam();
  // The forward value must match within 0.001 and the reverse must give the raw value exactly, so
  // rounding has to land on the same integer.
  EXPECT_NEAR(shown(row), row.shown, 0.001);
  EXPECT_EQ(back(row), row.raw);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Units, ::testing::Values(
    UnitRow{"pan_9000_is_90",          PositionAxis::Pan,  9000,  {}, 90.00},
    UnitRow{"pan_0",                   PositionAxis::Pan,  0,     {}, 0.00},
    UnitRow{"pan_35999",               PositionAxis::Pan,  35999, {}, 359.99},
    UnitRow{"pan_offset_added",        PositionAxis::Pan,  9000,  offset(45), 135.00},
    UnitRow{"pan_offset_wraps",        PositionAxis::Pan,  35000, offset(20), 10.00},
    UnitRow{"pan_negative_offset",     PositionAxis::Pan,  1000,  offset(-20), 350.00},
    UnitRow{"tilt_1000_is_10_down",    PositionAxis::Tilt, 1000,  {}, -10.00},
    UnitRow{"tilt_35000_is_10_up",     PositionAxis::Tilt, 35000, {}, 10.00},
    UnitRow{"tilt_horizon",            PositionAxis::Tilt, 0,     {}, 0.00},
    UnitRow{"tilt_9000_straight_down", PositionAxis::Tilt, 9000,  {}, -90.00},
    UnitRow{"tilt_27000_straight_up",  PositionAxis::Tilt, 27000, {}, 90.00},
    UnitRow{"tilt_up_negative_1000",   PositionAxis::Tilt, 1000,  flipped(), 10.00},
    UnitRow{"tilt_up_negative_35000",  PositionAxis::Tilt, 35000, flipped(), -10.00},
    UnitRow{"zoom_half",               PositionAxis::Zoom, 32768, {}, 50.0008},
    UnitRow{"zoom_wide",               PositionAxis::Zoom, 0,     {}, 0.0},
    UnitRow{"zoom_tele",               PositionAxis::Zoom, 65535, {}, 100.0}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Units, OutOfRangeIsClampedAndPanWraps) {
  // panRaw wraps: 360 is 0, -90 is 270 (27000), and 725.5 less 720 is 5.5 (550). Tilt and zoom are
  // clamped instead: -120 to -90, 95 to 90, 150 to 65535 and -3 to 0.
  EXPECT_EQ(panRaw(360.0, {}), 0);
  EXPECT_EQ(panRaw(-90.0, {}), 27000);
  EXPECT_EQ(panRaw(725.5, {}), 550);
  EXPECT_EQ(tiltRaw(-120.0, {}), 9000);
  EXPECT_EQ(tiltRaw(95.0, {}), 27000);
  EXPECT_EQ(zoomRaw(150.0), 65535);
  EXPECT_EQ(zoomRaw(-3.0), 0);
  // Answers past straight down or up (which no camera should send) are shown at the limit.
  EXPECT_DOUBLE_EQ(tiltDegrees(12000, {}), -90.0);
  EXPECT_DOUBLE_EQ(tiltDegrees(20000, {}), 90.0);
  // Zoom percent is raw × 100 / 65535, unrounded.
  EXPECT_DOUBLE_EQ(zoomPercent(32768), 32768 * 100.0 / 65535);
}

// ---- Go to --------------------------------------------------------------------------------

using Line = FailingLine;

// Protocol is Pelco D by default. The line is a FailingLine whose up flag can refuse frames, and
// the panel, line and record are built before the motion that takes references to them.
struct Fixture {
  Fixture() { panel.protocol = kPelcoD; }
  FakePanel panel;
  Line line;
  TCommandRecord record;
  CameraMotion motion{panel, line, record};
};

// Pan to 180 degrees: 18000 is 0x4650 big-endian, and the sum 01 + 4B + 46 + 50 = E2.
const Bytes kPan180 = hex("FF 01 00 4B 46 50 E2");
// Tilt 1000 (10 down) is 03E8, and 01 + 4D + 03 + E8 = 139, kept as 39.
const Bytes kTilt10Down = hex("FF 01 00 4D 03 E8 39");
// Zoom 32768 is 8000, and 01 + 4F + 80 = D0.
const Bytes kZoomHalf = hex("FF 01 00 4F 80 00 D0");
const Bytes kStopD = hex("FF 01 00 00 00 00 01");
constexpr std::array kPanGoal{AxisGoal{PositionAxis::Pan, 18000}};

TEST(GoTo, SendsEachAxisInTheSelectedFramingAndHoldsWithoutRepeating) {
  Fixture f;
  const std::array goals{AxisGoal{PositionAxis::Pan, 18000}, AxisGoal{PositionAxis::Tilt, 1000},
                         AxisGoal{PositionAxis::Zoom, 32768}};
  // All the goals go out at once, in the order given.
  EXPECT_EQ(f.motion.GoTo(kClientA, goals), MoveOutcome::Sent);
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kPan180, kTilt10Down, kZoomHalf}));
  EXPECT_TRUE(f.motion.GoingTo(kClientA));
  EXPECT_FALSE(f.motion.GoingTo(kClientB));
  EXPECT_TRUE(f.motion.moving());
  // Ticks send nothing more while the go-to holds.
  f.motion.Timer2Timer();
  f.motion.Timer2Timer();
  EXPECT_TRUE(f.line.take().empty());

  Fixture p;
  p.panel.protocol = kPelcoP;
  EXPECT_EQ(p.motion.GoTo(kClientA, kPanGoal), MoveOutcome::Sent);
  // Pelco P check: A0 ^ 4B ^ 46 ^ 50 ^ AF = 52.
  EXPECT_EQ(p.line.take(), (std::vector<Bytes>{hex("A0 00 00 4B 46 50 AF 52")}));

  // Camera 0x59 (entry 89): FF 59 00 4B 46 50 (59+4B+46+50 = 13A).
  Fixture a;
  a.panel.address = 0x58;
  a.motion.GoTo(kClientA, kPanGoal);
  EXPECT_EQ(a.line.take(), (std::vector<Bytes>{hex("FF 59 00 4B 46 50 3A")}));

  Fixture b;
  b.panel.protocol = kB01;
  // A protocol without go-to frames gives Held: nothing is sent, no go-to is recorded and the
  // record is left untouched.
  EXPECT_EQ(b.motion.GoTo(kClientA, kPanGoal), MoveOutcome::Held);
  EXPECT_TRUE(b.line.take().empty());
  EXPECT_FALSE(b.motion.GoingTo(kClientA));
  EXPECT_EQ(b.record.Frame, TCommandRecord{}.Frame);
}

TEST(GoTo, ArrivedEndsTheHoldWithoutAFrame) {
  Fixture f;
  f.motion.GoTo(kClientA, kPanGoal);
  f.line.take();
  f.motion.EndGoTo(kClientB, false);  // not B's
  EXPECT_TRUE(f.motion.GoingTo(kClientA));
  // true means the camera arrived, so the hold ends without a stop. EndAll then has nothing left
  // to stop.
  f.motion.EndGoTo(kClientA, true);
  EXPECT_FALSE(f.motion.GoingTo(kClientA));
  EXPECT_FALSE(f.motion.moving());
  f.motion.EndAll();
  EXPECT_TRUE(f.line.take().empty());
}

// Each row is an event that ends a go-to, paired with the frames that event sends at once.
struct GoToEnding {
  const char* name;
  void (*end)(Fixture&);
  std::vector<Bytes> frames;  // what the ending sends at once: the stop first
};

void PrintTo(const GoToEnding& ending, std::ostream* out) {
  *out << ending.name;
}

class GoToEndings : public ::testing::TestWithParam<GoToEnding> {};

// Endings that start something new send their own frame after the stop. Drive left at speed 0x10
// is 00 04 10 00, sum 15; tele is 00 20, sum 21; preset call 3 is 00 07 00 03, sum 0B.
TEST_P(GoToEndings, EveryEndingStopsTheCameraItSent) {
  Fixture f;
  // The mouse press has had no tick yet, so take() throws away only B's wide frame.
  f.motion.Press(MoveInput::Mouse, Direction::Up);
  f.motion.StartLens(kClientB, LensCommand::Wide);
  f.line.take();
  // The go-to takes over both holds: the lens hold is stopped first.
  EXPECT_EQ(f.motion.GoTo(kClientA, kPanGoal), MoveOutcome::Sent);
  // Only one stop precedes the pan, even though two holds were taken over.
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kStopD, kPan180}));
  EXPECT_FALSE(f.motion.IsHolding());
  EXPECT_EQ(f.motion.lensOwner(), std::nullopt);
  GetParam().end(f);
  EXPECT_EQ(f.line.take(), GetParam().frames);
  EXPECT_FALSE(f.motion.GoingTo(kClientA));
  // Ended once: nothing more is owed for it.
  f.motion.EndGoTo(kClientA, false);
  EXPECT_TRUE(f.line.take().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, GoToEndings, ::testing::Values(
    GoToEnding{"another_sources_stop", [](Fixture& f) { f.motion.StopMove(kClientB); }, {kStopD}},
    GoToEnding{"the_mouses_lens_stop", [](Fixture& f) { f.motion.StopLens(MoveInput::Mouse); }, {kStopD}},
    GoToEnding{"plain_stop", [](Fixture& f) { f.motion.Sendstop(); }, {kStopD}},
    GoToEnding{"a_press_of_a_key", [](Fixture& f) { f.motion.Press(MoveInput::Keyboard, Direction::Up); }, {kStopD}},
    GoToEnding{"a_drive_of_another",
               [](Fixture& f) { f.motion.Drive(kClientB, Direction::Left, AxisSpeeds{0x10, 0}); },
               {kStopD, hex("FF 01 00 04 10 00 15")}},
    GoToEnding{"a_zoom_of_another", [](Fixture& f) { f.motion.StartLens(MoveInput::Stick, LensCommand::Tele); },
               {kStopD, hex("FF 01 00 20 00 00 21")}},
    GoToEnding{"a_preset_call", [](Fixture& f) { f.motion.CallPreset(3); },
               {kStopD, hex("FF 01 00 07 00 03 0B")}},
    GoToEnding{"another_go_to", [](Fixture& f) {
                 // Another go-to sends the stop for A's move before B's tilt frame.
                 const std::array goal{AxisGoal{PositionAxis::Tilt, 1000}};
                 f.motion.GoTo(kClientB, goal); }, {kStopD, kTilt10Down}},
    GoToEnding{"its_release", [](Fixture& f) { f.motion.Release(kClientA); }, {kStopD}},
    GoToEnding{"its_lens_release", [](Fixture& f) { f.motion.EndLens(kClientA); }, {kStopD}},
    GoToEnding{"its_source_gone", [](Fixture& f) { f.motion.EndInput(kClientA); }, {kStopD}},
    GoToEnding{"given_up", [](Fixture& f) { f.motion.EndGoTo(kClientA, false); }, {kStopD}},
    GoToEnding{"the_panels_ending", [](Fixture& f) { f.motion.EndAll(); }, {kStopD}},
    // The stop goes to the camera that was sent, not the one selected now.
    GoToEnding{"the_target_changed", [](Fixture& f) { f.panel.address = 1; f.motion.TargetChanged(); }, {kStopD}},
    GoToEnding{"the_protocol_changed",
               [](Fixture& f) { f.panel.protocol = kPelcoP; f.motion.TargetChanged(); }, {kStopD}},
    GoToEnding{"the_line_changing", [](Fixture& f) { f.motion.LineChanging(); }, {kStopD}},
    GoToEnding{"the_line_back", [](Fixture& f) { f.motion.LineBack(); }, {kStopD}}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(GoTo, WhatIsNoEndingSendsNothing) {
  Fixture f;
  f.motion.Drive(kClientB, Direction::Up, AxisSpeeds{0, 5});
  f.motion.GoTo(kClientA, kPanGoal);
  f.line.take();
  // A tick while the go-to holds sends nothing.
  f.motion.Timer2Timer();
  // The overtaken source's refresh is refused and ends nothing; nor does its letting go.
  EXPECT_EQ(f.motion.Drive(kClientB, Direction::Up, AxisSpeeds{0, 5}), MoveOutcome::Overtaken);
  f.motion.Release(kClientB);
  f.motion.EndInput(MoveInput::Stick);
  f.motion.TargetChanged();  // the same camera
  EXPECT_TRUE(f.line.take().empty());
  EXPECT_TRUE(f.motion.GoingTo(kClientA));
}

TEST(GoTo, ARefusedFrameOwesTheStopUntilTheLineIsBack) {
  Fixture f;
  // With the line down the go-to frame is refused, yet the motion still counts as moving, so a
  // stop is owed.
  f.line.up = false;
  EXPECT_EQ(f.motion.GoTo(kClientA, kPanGoal), MoveOutcome::LinkDown);
  EXPECT_TRUE(f.motion.moving());
  f.line.up = true;
  // The owed stop goes out when the line comes back, and the go-to ends with it.
  f.motion.LineBack();
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kStopD}));
  EXPECT_FALSE(f.motion.GoingTo(kClientA));
  EXPECT_FALSE(f.motion.moving());
}

// A source overtaken by another may still send a go-to: it is a new start, not a refresh.
TEST(GoTo, ClearsTheSourcesOwnRefusal) {
  Fixture f;
  f.motion.Drive(kClientA, Direction::Up, AxisSpeeds{0, 5});
  f.motion.Press(MoveInput::Mouse, Direction::Down);
  // The mouse press overtakes A's drive.
  ASSERT_EQ(f.motion.moveRefusal(kClientA), MoveOutcome::Overtaken);
  f.line.take();
  // A go-to is a new start, so it is sent and A's refusal is cleared, while the mouse, overtaken
  // in turn, now holds the refusal.
  EXPECT_EQ(f.motion.GoTo(kClientA, kPanGoal), MoveOutcome::Sent);
  EXPECT_EQ(f.motion.moveRefusal(kClientA), std::nullopt);
  EXPECT_EQ(f.motion.moveRefusal(MoveInput::Mouse), MoveOutcome::Overtaken);
  // The mouse's hold had sent nothing yet (no tick): only the camera A's move had, and it stops.
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kStopD, kPan180}));
}

}  // namespace
