/*
 * Converts between degrees or zoom percent and the raw 16-bit values carried in position frames.
 * Pan is in hundredths of a degree, wrapped into one turn. Tilt is folded around the horizon, and
 * zoom is scaled so that 100% is 65535.
 */
#include "kelvarin-sim/Units.h"

#include <algorithm>
#include <cmath>

namespace kelvarin::sim {

namespace {

constexpr long kFullTurn = 36000;  // hundredths of a degree
constexpr double kHundredths = 100.0;
constexpr double kZoomRaw = 65535.0;
constexpr double kZoomPercent = 100.0;
constexpr std::uint16_t kTiltDownEnd = 9000;

// Hundredths below the horizon (`below`) or above it, as the wire counts them.
std::uint16_t turned(long hundredths, bool below) {
  if (below || hundredths == 0) {
    return static_cast<std::uint16_t>(hundredths);
  }
  return static_cast<std::uint16_t>(kFullTurn - hundredths);
}

}  // namespace

std::uint16_t panToRaw(double degrees) {
  // lround followed by % keeps the sign, so -90 degrees gives -9000, which becomes 27000.
  const long raw = std::lround(degrees * kHundredths) % kFullTurn;
  return static_cast<std::uint16_t>(raw < 0 ? raw + kFullTurn : raw);
}

double panFromRaw(std::uint16_t raw) {
  return raw / kHundredths;
}

std::uint16_t tiltToRaw(double degrees, bool negative) {
  // The magnitude is capped at 90 degrees, and negative flips which side of the horizon is stored
  // as-is.
  const long hundredths = std::min(std::lround(std::fabs(degrees) * kHundredths), kFullTurn / 4);
  const bool down = degrees < 0.0;
  return turned(hundredths, down != negative);
}

double tiltFromRaw(std::uint16_t raw, bool negative) {
  // 0..9000 is one side of the horizon, 27000..35999 the other.
  const bool first = raw <= kTiltDownEnd;
  const double hundredths = first ? raw : static_cast<double>(kFullTurn - raw);
  const bool down = first != negative;
  return (down ? -hundredths : hundredths) / kHundredths;
}

std::uint16_t zoomToRaw(double percent) {
  return static_cast<std::uint16_t>(
      std::lround(std::clamp(percent, 0.0, kZoomPercent) * kZoomRaw / kZoomPercent));
}

double zoomFromRaw(std::uint16_t raw) {
  return raw * kZoomPercent / kZoomRaw;
}

}  // namespace kelvarin::sim
