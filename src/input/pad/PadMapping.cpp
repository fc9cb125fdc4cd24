/*
 * Turns SDL stick and trigger readings into camera directions and speeds. aimOf normalises and
 * optionally inverts both stick axes, decides which axes move from the dead zone and the 22.5°
 * sector rule, and looks the direction up in kSigns. It also records how far past the dead zone
 * each moving axis is. speedsOf then maps those fractions onto 1..box speed. triggerHeld adds
 * hysteresis to the triggers, and PadMap starts from the kPadControls defaults.
 */
#include "input/pad/PadMapping.h"

#include <algorithm>
#include <cmath>

namespace {

// -32768 / 32767 falls just below -1, so the clamp makes both ends exactly ±1.
double normalised(std::int16_t value) {
  return std::clamp(static_cast<double>(value) / kFullDeflection, -1.0, 1.0);
}

struct SignsRow {
  bool pans;
  bool tilts;
  bool left;
  bool up;
  Direction direction;
};

// clang-format off
constexpr std::array<SignsRow, 8> kSigns{{
    {true,  false, true,  false, Direction::Left},
    {true,  false, false, false, Direction::Right},
    {false, true,  false, true,  Direction::Up},
    {false, true,  false, false, Direction::Down},
    {true,  true,  true,  true,  Direction::LeftUp},
    {true,  true,  true,  false, Direction::LeftDown},
    {true,  true,  false, true,  Direction::RightUp},
    {true,  true,  false, false, Direction::RightDown},
}};
// clang-format on

Direction directionOf(bool pans, bool tilts, bool left, bool up) {
  // left only counts when the stick pans and up only when it tilts; with neither, no row matches
  // and the result is None.
  for (const SignsRow& row : kSigns) {
    if (row.pans == pans && row.tilts == tilts && (!pans || row.left == left) &&
        (!tilts || row.up == up)) {
      return row.direction;
    }
  }
  return Direction::None;
}

std::uint8_t axisSpeed(double pastEdge, int maximum) {
  if (pastEdge <= 0 || maximum <= 0) {
    return 0;
  }
  // With pastEdge 0.5 and maximum 64: 1 + 63 × 0.5 = 32.5, which lround makes 33.
  const double line = 1.0 + (maximum - 1) * std::min(pastEdge, 1.0);
  return static_cast<std::uint8_t>(std::clamp<long>(std::lround(line), 1, maximum));
}

}  // namespace

StickAim aimOf(std::int16_t x, std::int16_t y, const StickSettings& settings) {
  const double nx = settings.invertPan ? -normalised(x) : normalised(x);
  const double ny = settings.invertTilt ? -normalised(y) : normalised(y);
  const double ax = std::fabs(nx);
  const double ay = std::fabs(ny);
  const double dz = settings.deadZone;
  // Both tests use >=, so an exact diagonal pans and tilts. With x = 32767, y = -8000 and dz 0.15,
  // ay is about 0.244, which is below 0.414 × 1, so the stick only pans, to the right.
  const bool pans = ax > dz && ax >= kAxisShare * ay;
  const bool tilts = ay > dz && ay >= kAxisShare * ax;
  StickAim aim;
  aim.direction = directionOf(pans, tilts, nx < 0, ny < 0);
  if (aim.direction == Direction::None) {
    return aim;
  }
  // This divides by 1 - dz, so deadZone must stay below 1; at the edge it gives 0, at full
  // deflection 1.
  const auto pastEdge = [dz](double a) { return (a - dz) / (1.0 - dz); };
  aim.pan = pans ? pastEdge(ax) : 0.0;
  aim.tilt = tilts ? pastEdge(ay) : 0.0;
  return aim;
}

AxisSpeeds speedsOf(const StickAim& aim, int boxSpeed) {
  const int maximum = std::clamp(boxSpeed, 0, kMaxBoxSpeed);
  return AxisSpeeds{axisSpeed(aim.pan, maximum), axisSpeed(aim.tilt, maximum)};
}

bool triggerHeld(std::int16_t value, bool wasHeld) {
  // Hysteresis: at 12000 a held trigger stays held, while a released one stays released.
  return wasHeld ? value >= kTriggerRelease : value >= kTriggerPress;
}

const PadControlRow& padControlRow(PadButton button) {
  // kPadControls has one row for each PadButton, so the search finds its row.
  return *std::find_if(kPadControls.begin(), kPadControls.end(),
                       [button](const PadControlRow& row) { return row.button == button; });
}

PadMap::PadMap() {
  for (const PadControlRow& row : kPadControls) {
    assign(row.button, row.standard);
  }
}
