#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// Where a camera points, as the camera itself says it: the raw values of its position answers
// (Pelco D, big-endian 16-bit) and what they mean for the operator. Pure: no clock, no line.
//
//   pan   0..35999   hundredths of a degree, clockwise from the camera's zero
//   tilt  0..9000    hundredths of a degree below the horizon; 27000..35999 above it
//                    (36000 - value), so 35000 is 10.00 degrees up
//   zoom  0..65535   of the lens's range, wide to tele

enum class PositionAxis : std::uint8_t { Pan, Tilt, Zoom };

// The Pelco D codes (command 2) of each axis: the question, its answer and the go-to.
struct PositionCodes {
  PositionAxis axis;
  std::uint8_t query;
  std::uint8_t reply;
  std::uint8_t goTo;
};
// clang-format off
inline constexpr PositionCodes kPositionCodes[] = {
    {PositionAxis::Pan,  0x51, 0x59, 0x4B},
    {PositionAxis::Tilt, 0x53, 0x5B, 0x4D},
    {PositionAxis::Zoom, 0x55, 0x5D, 0x4F},
};
// clang-format on
constexpr const PositionCodes& positionCodes(PositionAxis axis) {
  return kPositionCodes[static_cast<int>(axis)];
}

// One axis of an absolute move: where the camera is sent, in the camera's raw units.
struct AxisGoal {
  PositionAxis axis = PositionAxis::Pan;
  std::uint16_t raw = 0;
  friend bool operator==(const AxisGoal&, const AxisGoal&) = default;
};

// Whether and how a camera answers position questions (cameras.conf `Position=`).
enum class PositionMode : std::uint8_t {
  Off,        // absent or `no`: never asked, nothing extra on the line
  PelcoD,     // `yes`: Pelco D questions and answers
  PelcoDInP,  // `pelco-p`: the Pelco D codes carried in Pelco P frames
};

// A camera's own facts about its position, from cameras.conf.
struct PositionSetup {
  PositionMode mode = PositionMode::Off;
  bool tiltUpNegative = false;  // `TiltUp=negative`: the camera counts up where others count down
  double panOffset = 0;  // `PanOffset`, degrees added to the camera's pan (mounted off north)
  bool presetsAsPositions = false;  // `Presets=positions`
  friend bool operator==(const PositionSetup&, const PositionSetup&) = default;
};

// The operator's units: pan 0.00..359.99 degrees (offset applied), tilt -90.00..90.00 degrees
// with up positive, zoom 0.0..100.0 % of the range. Each *Raw is the inverse, for go-to frames;
// a value out of range is clamped (pan wraps).
double panDegrees(std::uint16_t raw, const PositionSetup& setup);
double tiltDegrees(std::uint16_t raw, const PositionSetup& setup);
double zoomPercent(std::uint16_t raw);
std::uint16_t panRaw(double degrees, const PositionSetup& setup);
std::uint16_t tiltRaw(double degrees, const PositionSetup& setup);
std::uint16_t zoomRaw(double percent);

// What the panel knows of one camera's position.
enum class PositionState : std::uint8_t {
  Off,       // not set to answer
  Unknown,   // set to answer, never answered yet
  Ok,        // every value known is younger than two answer windows
  Stale,     // some value known is older than that
  NoAnswer,  // three questions in a row went unanswered: not asked again until asked
};

struct AxisValue {
  std::uint16_t raw = 0;
  std::chrono::steady_clock::time_point at{};  // when the answer arrived
};

struct PositionView {
  PositionState state = PositionState::Off;
  std::optional<AxisValue> pan, tilt, zoom;  // what the camera last said; empty: never
  PositionSetup setup;
};
