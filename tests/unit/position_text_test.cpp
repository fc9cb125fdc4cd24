// What the operator and a remote client are shown of a camera's position, from the raw answers:
// pan hundredths of a degree (9000 is 90.00), tilt hundredths below the horizon with 36000 -
// value above it (1000 is 10.00 down, 35000 is 10.00 up), zoom 0..65535 (32768 is 50.0 %).
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "command/PositionText.h"
#include "input/remote/RemotePosition.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A fixed now, 100 s after the clock's start, so each age in Said subtracts to a time point after
// the start and the printed ages come out exact.
const Clock::time_point kNow{100s};

// What the camera said of each axis: an empty value was never heard, and each age is how long
// before kNow that value was heard.
struct Said {
  std::optional<std::uint16_t> pan, tilt, zoom;
  std::chrono::milliseconds panAge{0}, tiltAge{0}, zoomAge{0};
};

// Mode is set to PelcoD over whatever setup is passed, so only the pan offset and the tilt
// direction vary between rows. A present axis is stamped kNow minus its age: pan 9000 with 120 ms
// is stamped at 99.88 s.
PositionView viewOf(PositionState state, const Said& said, PositionSetup setup = {}) {
  PositionView v;
  v.state = state;
  setup.mode = PositionMode::PelcoD;
  v.setup = setup;
  if (said.pan) {
    v.pan = AxisValue{*said.pan, kNow - said.panAge};
  }
  if (said.tilt) {
    v.tilt = AxisValue{*said.tilt, kNow - said.tiltAge};
  }
  if (said.zoom) {
    v.zoom = AxisValue{*said.zoom, kNow - said.zoomAge};
  }
  return v;
}

struct FieldsCase {
  const char* what;
  PositionView view;
  std::string fields;
};

// Lets GoogleTest name a failing row by its description.
void PrintTo(const FieldsCase& c, std::ostream* os) {
  *os << c.what;
}

class RemoteFields : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(RemoteFields, AreWhatTheCameraSaid) {
  // Every expected string starts with a space, an axis never heard is left empty after its equals
  // sign, and position-age-ms is the oldest age: 120 ms in the first row, not 80 or 40.
  EXPECT_EQ(positionFields(GetParam().view, kNow), GetParam().fields);
}

using S = PositionState;
// Raw 35000 is 350.00; adding 15 gives 365.00, which the row expects as 5.00.
PositionSetup offset15() {
  PositionSetup s;
  s.panOffset = 15;
  return s;
}
// Without this flag, raw 1000 shows as tilt=-10.00, below the horizon; with it, the same raw value
// shows as 10.00.
PositionSetup upNegative() {
  PositionSetup s;
  s.tiltUpNegative = true;
  return s;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, RemoteFields, ::testing::Values(
    FieldsCase{"all three, age of the oldest",
               viewOf(S::Ok, {9000, 1000, 32768, 120ms, 80ms, 40ms}),
               " position=ok pan=90.00 tilt=-10.00 zoom=50.0 position-age-ms=120"},
    FieldsCase{"tilt up, zoom ends",
               viewOf(S::Ok, {0, 35000, 65535}),
               " position=ok pan=0.00 tilt=10.00 zoom=100.0 position-age-ms=0"},
    FieldsCase{"the horizon is not -0.00",
               viewOf(S::Ok, {35999, 0, 0}),
               " position=ok pan=359.99 tilt=0.00 zoom=0.0 position-age-ms=0"},
    FieldsCase{"pan offset wraps past north",
               viewOf(S::Ok, {35000, {}, {}}, offset15()),
               " position=ok pan=5.00 tilt= zoom= position-age-ms=0"},
    FieldsCase{"tilt counted the other way",
               viewOf(S::Ok, {{}, 1000, {}}, upNegative()),
               " position=ok pan= tilt=10.00 zoom= position-age-ms=0"},
    FieldsCase{"never answered",       viewOf(S::Unknown, {}),
               " position=unknown pan= tilt= zoom= position-age-ms="},
    FieldsCase{"not set to answer",    viewOf(S::Off, {}),
               " position=off pan= tilt= zoom= position-age-ms="},
    FieldsCase{"stale",                viewOf(S::Stale, {9000, {}, {}, 5000ms}),
               " position=stale pan=90.00 tilt= zoom= position-age-ms=5000"},
    FieldsCase{"no answer keeps what it last said",
               viewOf(S::NoAnswer, {9000, {}, {}, 7000ms}),
               " position=no-answer pan=90.00 tilt= zoom= position-age-ms=7000"}));
// clang-format on

struct TextCase {
  const char* what;
  PositionView view;
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.what;
}

class WindowText : public ::testing::TestWithParam<TextCase> {};

// In the fresh row, zoom at exactly 400 ms is not stale, while pan at 500 ms in the next row is;
// an Off view gives an empty string.
TEST_P(WindowText, ShowsEachValueWithItsAge) {
  // Two answer windows of 200 ms: older than 400 ms is stale.
  EXPECT_EQ(positionText(GetParam().view, kNow, 200ms), GetParam().text);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, WindowText, ::testing::Values(
    TextCase{"fresh",       viewOf(S::Ok, {12345, 1000, 32768, 100ms, 100ms, 400ms}),
             "pan 123.45\u00B0 (0.1 s) \u00B7 tilt 10.00\u00B0 down (0.1 s) \u00B7 zoom 50.0 % (0.4 s)"},
    TextCase{"one stale",   viewOf(S::Stale, {9000, 35000, {}, 500ms, 0ms}),
             "pan 90.00\u00B0 (stale, 0.5 s) \u00B7 tilt 10.00\u00B0 up (0.0 s) \u00B7 zoom \u2014"},
    TextCase{"never",       viewOf(S::Unknown, {}), "pan \u2014 \u00B7 tilt \u2014 \u00B7 zoom \u2014"},
    TextCase{"no answer",   viewOf(S::NoAnswer, {9000, {}, {}, 3000ms}),
             "no answer \u00B7 pan 90.00\u00B0 (stale, 3.0 s) \u00B7 tilt \u2014 \u00B7 zoom \u2014"},
    TextCase{"off",         viewOf(S::Off, {}), ""}));
// clang-format on

}  // namespace
