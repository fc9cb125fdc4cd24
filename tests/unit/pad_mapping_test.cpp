// The stick's deflection to a direction and per-axis speeds, the triggers' thresholds and the
// pace of the stick's frames. Axis values are SDL's: -32768..32767, 32767 at full deflection,
// Y positive downwards. With the dead zone d, an axis at a = |value| / 32767 past d moves at
// round(1 + (box - 1) x (a - d) / (1 - d)): 1 at the edge, the box's value at full deflection.
#include <gtest/gtest.h>

#include "input/pad/PadMapping.h"
#include "input/pad/StickPacer.h"

namespace {

using namespace std::chrono_literals;

// One row of the stick table: raw SDL axis values, the stick settings and box speed in, the
// direction and per-axis speeds expected out; `name` also becomes the test's suffix through the
// instantiation's name generator.
struct AimCase {
  const char* name;
  std::int16_t x;
  std::int16_t y;
  StickSettings settings;
  int box;
  Direction direction;
  AxisSpeeds speeds;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print a parameter, so
// a failing row is reported by its name rather than as a dump of the struct's bytes.
void PrintTo(const AimCase& c, std::ostream* out) {
  *out << c.name;
}

class StickAimTable : public ::testing::TestWithParam<AimCase> {};

TEST_P(StickAimTable, GivesTheDirectionAndEachAxisItsOwnSpeed) {
  const AimCase& c = GetParam();
  // The direction comes from aimOf alone; the box is applied only in speedsOf, so the same aim can
  // be checked against different boxes.
  const StickAim aim = aimOf(c.x, c.y, c.settings);
  EXPECT_EQ(aim.direction, c.direction);
  // The box_zero, box_negative and box_above_range rows expect the box to be held within 0..64
  // before the formula: 99 gives 64 at full deflection, while 0 or -3 gives 0 on both axes even
  // though the direction still reads Right.
  EXPECT_EQ(speedsOf(aim, c.box), c.speeds);
}

// kPlain takes StickSettings' defaults, and the rows need its dead zone to be 0.15: 4915 / 32767
// falls just under it and 4916 / 32767 just over. The other three are braced as dead zone, invert
// pan and invert tilt, as the invert rows show.
const StickSettings kPlain{};
const StickSettings kNoDeadZone{0.0, false, false};
const StickSettings kInvertPan{0.15, true, false};
const StickSettings kInvertTilt{0.15, false, true};

// 16384 / 32767 = 0.50002, half deflection: (0.50002 - 0.15) / 0.85 = 0.41178 past the edge, so
// box 32 gives round(1 + 31 x 0.41178) = round(13.77) = 14 and box 64 round(1 + 63 x 0.41178) =
// round(26.94) = 27. 4915 is just inside 0.15, 4916 just out: round(1.001) = 1.
// 13000 / 32767 = 0.397 of full, below tan 22.5° = 0.414 of the other axis; 14000 = 0.427 is
// above it, and moves at round(1 + 31 x (0.42726 - 0.15) / 0.85) = round(11.11) = 11.
// Without a dead zone 328 / 32767 = 0.01001 gives round(1 + 63 x 0.01001) = round(1.63) = 2.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, StickAimTable, ::testing::Values(
    AimCase{"rest",              0,      0,      kPlain, 32, Direction::None,      {0, 0}},
    AimCase{"inside_edge",       4915,   -4915,  kPlain, 32, Direction::None,      {0, 0}},
    AimCase{"just_out_right",    4916,   0,      kPlain, 32, Direction::Right,     {1, 0}},
    AimCase{"just_out_box_64",   0,      4916,   kPlain, 64, Direction::Down,      {0, 1}},
    AimCase{"half_right",        16384,  0,      kPlain, 32, Direction::Right,     {14, 0}},
    AimCase{"full_left",         -32768, 0,      kPlain, 32, Direction::Left,      {32, 0}},
    AimCase{"full_up",           0,      -32768, kPlain, 32, Direction::Up,        {0, 32}},
    AimCase{"full_down",         0,      32767,  kPlain, 64, Direction::Down,      {0, 64}},
    AimCase{"half_left_up",      -16384, -16384, kPlain, 64, Direction::LeftUp,    {27, 27}},
    AimCase{"left_down",         -32767, 16384,  kPlain, 32, Direction::LeftDown,  {32, 14}},
    AimCase{"right_up",          16384,  -32767, kPlain, 32, Direction::RightUp,   {14, 32}},
    AimCase{"near_the_x_axis",   32767,  13000,  kPlain, 32, Direction::Right,     {32, 0}},
    AimCase{"off_the_x_axis",    32767,  14000,  kPlain, 32, Direction::RightDown, {32, 11}},
    AimCase{"near_the_y_axis",   -13000, 32767,  kPlain, 32, Direction::Down,      {0, 32}},
    AimCase{"box_zero",          32767,  0,      kPlain, 0,  Direction::Right,     {0, 0}},
    AimCase{"box_one_half",      16384,  0,      kPlain, 1,  Direction::Right,     {1, 0}},
    AimCase{"box_negative",      32767,  0,      kPlain, -3, Direction::Right,     {0, 0}},
    AimCase{"box_above_range",   32767,  0,      kPlain, 99, Direction::Right,     {64, 0}},
    AimCase{"no_dead_zone",      328,    0,      kNoDeadZone, 64, Direction::Right, {2, 0}},
    AimCase{"invert_pan",        32767,  0,      kInvertPan,  32, Direction::Left,  {32, 0}},
    AimCase{"invert_tilt",       0,      -32768, kInvertTilt, 32, Direction::Down,  {0, 32}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(Triggers, PressFromHalfTravelReleaseBelowAQuarter) {
  // Hysteresis: the second argument is the held state so far. Pressing needs 16384 or more, half
  // of 32768. Releasing needs less than 8192, a quarter. At 12000 the result is whatever was
  // passed in.
  EXPECT_FALSE(triggerHeld(16383, false));
  EXPECT_TRUE(triggerHeld(16384, false));
  EXPECT_TRUE(triggerHeld(8192, true));
  EXPECT_FALSE(triggerHeld(8191, true));
  EXPECT_FALSE(triggerHeld(12000, false));  // between the two: stays as it was
  EXPECT_TRUE(triggerHeld(12000, true));
}

// Each button that sends nothing maps to PadCommand::None rather than being absent, so indexing
// the map with any button gives an action.
TEST(PadMap, DefaultsAreTheShippedMapping) {
  const PadMap map;
  const auto preset = [](std::uint8_t n) { return PadAction{PadCommand::CallPreset, n}; };
  EXPECT_EQ(map[PadButton::A], preset(1));
  EXPECT_EQ(map[PadButton::B], preset(2));
  EXPECT_EQ(map[PadButton::X], preset(3));
  EXPECT_EQ(map[PadButton::Y], preset(4));
  EXPECT_EQ(map[PadButton::Start], PadAction{PadCommand::Auto});
  EXPECT_EQ(map[PadButton::Back], PadAction{PadCommand::None});
  EXPECT_EQ(map[PadButton::RightShoulder], PadAction{PadCommand::Tele});
  EXPECT_EQ(map[PadButton::LeftShoulder], PadAction{PadCommand::Wide});
  EXPECT_EQ(map[PadButton::RightTrigger], PadAction{PadCommand::Far});
  EXPECT_EQ(map[PadButton::LeftTrigger], PadAction{PadCommand::Near});
  EXPECT_EQ(map[PadButton::DpadLeft], PadAction{PadCommand::PreviousCamera});
  EXPECT_EQ(map[PadButton::DpadRight], PadAction{PadCommand::NextCamera});
  EXPECT_EQ(map[PadButton::DpadUp], PadAction{PadCommand::None});
  EXPECT_EQ(map[PadButton::DpadDown], PadAction{PadCommand::None});
}

// The rows of kPadControls lie in PadButton order, so a button's enum value indexes its row. Each
// key is compared with every earlier one, so no two rows share a key.
TEST(PadMap, EachControlHasItsOwnKeyAndRow) {
  for (std::size_t i = 0; i < kPadControls.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(kPadControls[i].button), i) << kPadControls[i].key;
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_NE(kPadControls[i].key, kPadControls[j].key);
    }
  }
}

// Words are matched without regard to case, and any run of spaces or tabs separates them or pads
// the ends. A preset number may have leading zeros, "042" giving 42, and 0 and 255 are both
// accepted.
TEST(PadActionWords, TheVocabularyInAnyCaseAndSpacing) {
  const struct {
    const char* text;
    PadAction action;
  } cases[] = {
      {"preset 7", {PadCommand::CallPreset, 7}},
      {"Preset 0", {PadCommand::CallPreset, 0}},
      {"PRESET   255", {PadCommand::CallPreset, 255}},
      {"preset 042", {PadCommand::CallPreset, 42}},
      {"auto", {PadCommand::Auto}},
      {" zoom\ttele ", {PadCommand::Tele}},
      {"Zoom Wide", {PadCommand::Wide}},
      {"focus far", {PadCommand::Far}},
      {"focus near", {PadCommand::Near}},
      {"camera next", {PadCommand::NextCamera}},
      {"camera previous", {PadCommand::PreviousCamera}},
      {"none", {PadCommand::None}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parsePadAction(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, c.action);
  }
}

// A preset number must be a whole number from 0 to 255 and the only word after "preset"; the
// number cannot be joined to it. A command word without its second word, or with an extra word, is
// refused, and so is the empty string.
TEST(PadActionWords, AnythingElseIsRefused) {
  for (const char* text : {"", "preset", "preset 256", "preset -1", "preset 1.5", "preset 1 2",
                           "preset x", "presets 1", "preset1", "zoom", "zoom in", "focus", "camera",
                           "camera 3", "tele", "auto 1", "nothing", "none none", "preset 1000"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parsePadAction(text).has_value());
  }
}

// Every shipped default is turned into words and parsed back, and each must come back as the same
// action, so padActionText only produces text that parsePadAction accepts.
TEST(PadActionWords, ADefaultIsNamedInTheWordsThatSetIt) {
  for (const PadControlRow& row : kPadControls) {
    SCOPED_TRACE(row.key);
    const std::string words = padActionText(row.standard);
    const auto back = parsePadAction(words);
    ASSERT_TRUE(back.has_value()) << words;
    EXPECT_EQ(*back, row.standard);
  }
  EXPECT_EQ(padActionText({PadCommand::CallPreset, 12}), "preset 12");
  EXPECT_EQ(padActionText({PadCommand::PreviousCamera}), "camera previous");
}

// The address is zero-based, so 0 is shown as camera "1". Next and previous stop at 254 and 0
// instead of wrapping round. -1 stands for no selection, and any other command gives no neighbour.
TEST(CameraChoice, NeighboursOneToTwoHundredFiftyFiveWithNoWrap) {
  EXPECT_EQ(neighbourAddress(0, PadCommand::NextCamera), 1);
  EXPECT_EQ(neighbourAddress(1, PadCommand::PreviousCamera), 0);
  EXPECT_EQ(neighbourAddress(253, PadCommand::NextCamera), 254);
  EXPECT_EQ(neighbourAddress(0, PadCommand::PreviousCamera), std::nullopt);  // "1" stays
  EXPECT_EQ(neighbourAddress(254, PadCommand::NextCamera), std::nullopt);    // "255" stays
  EXPECT_EQ(neighbourAddress(-1, PadCommand::NextCamera), std::nullopt);     // nothing selected
  EXPECT_EQ(neighbourAddress(7, PadCommand::Auto), std::nullopt);
}

using Move = StickPacer::Move;
using Step = StickPacer::Step;

// The 50 ms is counted from the last frame sent: the pacer waits on a changed speed at 49 ms,
// gives readyAt as t0 + 50ms, and lets it through at exactly 50 ms. A move equal to the last one
// sent gives Nothing at any time.
TEST(StickPacer, MovesAtOnceThenNoSoonerThan50msAfterTheLastFrame) {
  StickPacer pacer;
  const auto t0 = StickPacer::Clock::time_point{} + 1h;
  const Move right{Direction::Right, {10, 0}};
  const Move faster{Direction::Right, {11, 0}};
  EXPECT_EQ(pacer.next(Move{}, t0), Step::Nothing);  // at rest and never moved: no stop
  ASSERT_EQ(pacer.next(right, t0), Step::Move);
  pacer.sent(right, t0);
  EXPECT_EQ(pacer.next(right, t0 + 10ms), Step::Nothing);  // the same move: the tick repeats it
  EXPECT_EQ(pacer.next(faster, t0 + 49ms), Step::Wait);
  EXPECT_EQ(pacer.readyAt(), t0 + 50ms);
  EXPECT_EQ(pacer.next(faster, t0 + 50ms), Step::Move);
}

// A stop is given as soon as the stick rests after a move, with no 50 ms wait, and gives Nothing
// once sent. Sending it still starts the 50 ms: the stop went at 1 ms, so a move at 20 ms waits
// and one at 51 ms goes.
TEST(StickPacer, StopsAtOnceAndOnlyOnce) {
  StickPacer pacer;
  const auto t0 = StickPacer::Clock::time_point{} + 1h;
  const Move up{Direction::Up, {0, 5}};
  pacer.sent(up, t0);
  EXPECT_TRUE(pacer.moving());
  ASSERT_EQ(pacer.next(Move{}, t0 + 1ms), Step::Stop);  // not held back by the 50 ms
  pacer.sent(Move{}, t0 + 1ms);
  EXPECT_FALSE(pacer.moving());
  EXPECT_EQ(pacer.next(Move{}, t0 + 2ms), Step::Nothing);
  // The stop was a frame too: a move right after it waits its turn.
  EXPECT_EQ(pacer.next(up, t0 + 20ms), Step::Wait);
  EXPECT_EQ(pacer.next(up, t0 + 51ms), Step::Move);
}

}  // namespace
