/*
 * Turns a controller's raw SDL axis values into a direction, with each moving axis's share past
 * the dead zone, and turns those shares into speeds capped by the operator's speed box; a trigger
 * gets press and release thresholds apart. Alongside sit the settings' words for pad actions,
 * parsed through one normalisation so case and spacing never matter and written back in the same
 * words, plus the hold test and the neighbouring-camera step. PadMap's constructor fills the map
 * with each control's standard action from the control table.
 */
#include "input/PadMapping.h"

#include <algorithm>
#include <cmath>

namespace {

double normalised(std::int16_t value) {
  // SDL's lowest value, -32768, divides to just below -1 and is clamped, so both ends of an axis
  // reach exactly 1 in size.
  return std::clamp(static_cast<double>(value) / kFullDeflection, -1.0, 1.0);
}

// One row per moving direction: which axes move and, on those that move, their sign; left means a
// negative X and up a negative Y, since SDL's Y grows downwards.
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
  for (const SignsRow& row : kSigns) {
    // The sign of an axis that does not move is ignored, so a stick near one axis matches its
    // single-axis row whatever small value the other holds; with no axis moving, no row matches.
    if (row.pans == pans && row.tilts == tilts && (!pans || row.left == left) &&
        (!tilts || row.up == up)) {
      return row.direction;
    }
  }
  return Direction::None;
}

std::uint8_t axisSpeed(double pastEdge, int maximum) {
  // An axis that does not move, or a box at 0, gives speed 0.
  if (pastEdge <= 0 || maximum <= 0) {
    return 0;
  }
  // Linear from 1 at the edge to the maximum at full deflection: pastEdge 0.5 with maximum 64
  // gives 1 + 63 × 0.5 = 32.5, which lround makes 33.
  const double line = 1.0 + (maximum - 1) * std::min(pastEdge, 1.0);
  return static_cast<std::uint8_t>(std::clamp<long>(std::lround(line), 1, maximum));
}

struct ActionWordsRow {
  std::string_view words;
  PadCommand command;
};

// clang-format off
constexpr std::array<ActionWordsRow, 8> kActionWords{{
    {"none",            PadCommand::None},
    {"auto",            PadCommand::Auto},
    {"zoom tele",       PadCommand::Tele},
    {"zoom wide",       PadCommand::Wide},
    {"focus far",       PadCommand::Far},
    {"focus near",      PadCommand::Near},
    {"camera next",     PadCommand::NextCamera},
    {"camera previous", PadCommand::PreviousCamera},
}};
// clang-format on
constexpr std::string_view kPresetWord = "preset";

// Lower case, words apart by one space, no space at either end.
std::string normalisedWords(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      // A gap counts only after a word, so leading spaces vanish, and trailing ones set it with
      // nothing after to emit it: "  Zoom \t TELE " becomes "zoom tele".
      gap = !out.empty();
      continue;
    }
    if (gap) {
      out += ' ';
      gap = false;
    }
    // Only ASCII capitals are lowered; every other byte passes unchanged.
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

// A preset number in decimal digits only, 0 to 255: the byte the frame carries.
std::optional<std::uint8_t> presetNumber(std::string_view digits) {
  // At most three digits, leading zeros allowed: "007" gives 7, while "0007" and "256" give empty.
  if (digits.empty() || digits.size() > 3) {
    return std::nullopt;
  }
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  if (value > 255) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

StickAim aimOf(std::int16_t x, std::int16_t y, const StickSettings& settings) {
  const double nx = settings.invertPan ? -normalised(x) : normalised(x);
  const double ny = settings.invertTilt ? -normalised(y) : normalised(y);
  const double ax = std::fabs(nx);
  const double ay = std::fabs(ny);
  const double dz = settings.deadZone;
  // With the defaults, x = 32767 and y = -6000 give ax 1.0 and ay 0.183; ay is out of the 0.15
  // dead zone but below 0.414 × 1.0, so only pan moves and the aim is Right.
  const bool pans = ax > dz && ax >= kAxisShare * ay;
  const bool tilts = ay > dz && ay >= kAxisShare * ax;
  StickAim aim;
  aim.direction = directionOf(pans, tilts, nx < 0, ny < 0);
  if (aim.direction == Direction::None) {
    return aim;
  }
  // Rescales so the dead zone's edge is 0 and full deflection 1: with dead zone 0.15, a deflection
  // of 0.575 gives 0.5.
  const auto pastEdge = [dz](double a) { return (a - dz) / (1.0 - dz); };
  aim.pan = pans ? pastEdge(ax) : 0.0;
  aim.tilt = tilts ? pastEdge(ay) : 0.0;
  return aim;
}

AxisSpeeds speedsOf(const StickAim& aim, int boxSpeed) {
  // A box above 64 drives at 64; a box at or below zero gives 0 on both axes.
  const int maximum = std::clamp(boxSpeed, 0, kMaxBoxSpeed);
  return AxisSpeeds{axisSpeed(aim.pan, maximum), axisSpeed(aim.tilt, maximum)};
}

bool triggerHeld(std::int16_t value, bool wasHeld) {
  // Between the thresholds the previous state holds: 12000 keeps a held trigger held and a
  // released one released.
  return wasHeld ? value >= kTriggerRelease : value >= kTriggerPress;
}

const PadControlRow& padControlRow(PadButton button) {
  return *std::find_if(kPadControls.begin(), kPadControls.end(),
                       [button](const PadControlRow& row) { return row.button == button; });
}

PadMap::PadMap() {
  for (const PadControlRow& row : kPadControls) {
    assign(row.button, row.standard);
  }
}

std::optional<PadAction> parsePadAction(std::string_view text) {
  const std::string words = normalisedWords(text);
  for (const ActionWordsRow& row : kActionWords) {
    // The fixed words are tried first, so "none" gives an action with command None rather than
    // empty.
    if (words == row.words) {
      return PadAction{row.command, 0};
    }
  }
  const std::string_view view = words;
  // Needs a space right after "preset" (normalisation made any spacing one), so "preset" alone or
  // "preset12" gives empty.
  if (view.size() > kPresetWord.size() && view.starts_with(kPresetWord) &&
      view[kPresetWord.size()] == ' ') {
    if (const auto number = presetNumber(view.substr(kPresetWord.size() + 1))) {
      return PadAction{PadCommand::CallPreset, *number};
    }
  }
  return std::nullopt;
}

std::string padActionText(const PadAction& action) {
  if (action.command == PadCommand::CallPreset) {
    // One space and no leading zeros, so the text parses back to the same action.
    return std::string(kPresetWord) + " " + std::to_string(action.preset);
  }
  for (const ActionWordsRow& row : kActionWords) {
    if (row.command == action.command) {
      return std::string(row.words);
    }
  }
  return {};
}

bool isHoldCommand(PadCommand command) {
  return command == PadCommand::Tele || command == PadCommand::Wide || command == PadCommand::Far ||
         command == PadCommand::Near;
}

std::optional<int> neighbourAddress(int current, PadCommand command) {
  int step = 0;
  if (command == PadCommand::NextCamera) {
    step = 1;
  } else if (command == PadCommand::PreviousCamera) {
    step = -1;
  }
  const int next = current + step;
  // Both ends are checked: 254 with next gives 255 and 0 with previous gives -1, both empty, as do
  // a current index out of range and any command other than the two camera ones.
  if (step == 0 || current < 0 || current > kLastAddressIndex || next < 0 ||
      next > kLastAddressIndex) {
    return std::nullopt;
  }
  return next;
}
