/*
 * Converts, both ways, between the raw pan, tilt and zoom values of a camera's position answers
 * and the operator's degrees and percent. The setup's pan offset and tilt sign are applied on the
 * way in and undone on the way out.
 */
#include "command/CameraPosition.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFullTurn = 360.0;
constexpr int kHundredthsPerTurn = 36000;
constexpr int kHalfTurn = 18000;
constexpr double kRightAngle = 90.0;
constexpr double kZoomFull = 65535.0;

// `degrees` in 0 <= d < 360.
double wrapped(double degrees) {
  double d = std::fmod(degrees, kFullTurn);
  if (d < 0) {
    d += kFullTurn;
  }
  // A tiny negative remainder plus 360 can round to exactly 360.0 in double; mapping that to 0
  // keeps the result below 360.
  return d >= kFullTurn ? 0.0 : d;
}

}  // namespace

double panDegrees(std::uint16_t raw, const PositionSetup& setup) {
  return wrapped(raw / 100.0 + setup.panOffset);
}

double tiltDegrees(std::uint16_t raw, const PositionSetup& setup) {
  // Below the horizon counts up from 0, above it down from 36000; what lies between is past
  // straight down or straight up.
  const int value = raw % kHundredthsPerTurn;
  // For example, raw 35000 is above 18000 and gives (36000 - 35000) / 100 = 10 degrees up, and raw
  // 500 gives 5 down. Values past 9000 either way are held at 90.
  const double up = value <= kHalfTurn
                        ? -std::min(value / 100.0, kRightAngle)
                        : std::min((kHundredthsPerTurn - value) / 100.0, kRightAngle);
  return setup.tiltUpNegative ? -up : up;
}

double zoomPercent(std::uint16_t raw) {
  return raw * 100.0 / kZoomFull;
}

std::uint16_t panRaw(double degrees, const PositionSetup& setup) {
  if (!std::isfinite(degrees)) {
    degrees = 0;
  }
  // wrapped() stays below 360, but rounding can still reach 36000 (359.999 gives 35999.9, rounded
  // to 36000); the modulo folds that to 0.
  const long hundredths = std::lround(wrapped(degrees - setup.panOffset) * 100.0);
  return static_cast<std::uint16_t>(hundredths % kHundredthsPerTurn);
}

std::uint16_t tiltRaw(double degrees, const PositionSetup& setup) {
  if (!std::isfinite(degrees)) {
    degrees = 0;
  }
  double up = std::clamp(degrees, -kRightAngle, kRightAngle);
  if (setup.tiltUpNegative) {
    up = -up;
  }
  const long hundredths = std::lround(std::abs(up) * 100.0);
  // A small upward angle that rounds to 0 hundredths must give 0, not 36000, which is out of the
  // tilt range.
  if (up > 0 && hundredths > 0) {
    return static_cast<std::uint16_t>(kHundredthsPerTurn - hundredths);
  }
  return static_cast<std::uint16_t>(hundredths);
}

std::uint16_t zoomRaw(double percent) {
  if (!std::isfinite(percent)) {
    percent = 0;
  }
  // Clamping before scaling keeps the rounded value within 0..65535, so the cast cannot wrap.
  return static_cast<std::uint16_t>(
      std::lround(std::clamp(percent, 0.0, 100.0) * kZoomFull / 100.0));
}
