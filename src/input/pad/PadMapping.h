#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command/CameraCommands.h"
#include "command/CommandSet.h"
#include "input/PadAction.h"

// How a game controller's left stick, triggers and buttons map to camera commands. Pure: SDL's
// axis values in, directions and speeds out.

struct StickSettings {
  double deadZone = 0.15;  // fraction of full deflection, per axis, in which the stick rests
  bool invertPan = false;  // ceiling mounts: the stick's right pans left
  bool invertTilt = false;
};

// SDL's axis range: -32768..32767 for the stick (X positive to the right, Y positive down),
// 0..32767 for the triggers.
inline constexpr double kFullDeflection = 32767.0;

// Where the stick points: a direction and, for each axis that moves, how far past the dead
// zone's edge it is (just above 0 at the edge, 1 at full deflection; 0 on an axis that does
// not move).
struct StickAim {
  Direction direction = Direction::None;
  double pan = 0;
  double tilt = 0;
};

// An axis moves when it is out of the dead zone and its deflection is at least tan 22.5° of
// the other axis's: the circle is cut into eight 45° sectors centred on the axes and the
// diagonals, so a stick near an axis moves on that axis only.
inline constexpr double kAxisShare = 0.41421356237309503;  // tan(22.5°)

StickAim aimOf(std::int16_t x, std::int16_t y, const StickSettings& settings);

// The speed box is the operator's maximum (held to 0..64, its own range): an axis just out of
// the dead zone goes at 1, full deflection at the box's value, on the straight line between
// (1 + (box - 1) x past the edge), rounded. A box of 0 sends 0.
inline constexpr int kMaxBoxSpeed = 64;
AxisSpeeds speedsOf(const StickAim& aim, int boxSpeed);

// A trigger counts as pressed from half travel, and as released again below a quarter, so a
// trigger resting near the threshold does not chatter.
inline constexpr std::int16_t kTriggerPress = 16384;
inline constexpr std::int16_t kTriggerRelease = 8192;
bool triggerHeld(std::int16_t value, bool wasHeld);

// The controls of a controller that command the camera, by SDL's game-controller names (A, B,
// X, Y by position: bottom, right, left, top). The left stick is not one of them: it pans and
// tilts, always.
enum class PadButton : std::uint8_t {
  A,
  B,
  X,
  Y,
  Start,
  Back,
  LeftShoulder,
  RightShoulder,
  LeftTrigger,
  RightTrigger,
  DpadUp,
  DpadDown,
  DpadLeft,
  DpadRight,
};
inline constexpr std::size_t kPadButtonCount = 14;

// Each control, the key that remaps it under [joystick], and what it does by default.
struct PadControlRow {
  PadButton button;
  std::string_view key;
  PadAction standard;
};

// clang-format off
inline constexpr std::array<PadControlRow, kPadButtonCount> kPadControls{{
    {PadButton::A,             "A",             {PadCommand::CallPreset, 1}},
    {PadButton::B,             "B",             {PadCommand::CallPreset, 2}},
    {PadButton::X,             "X",             {PadCommand::CallPreset, 3}},
    {PadButton::Y,             "Y",             {PadCommand::CallPreset, 4}},
    {PadButton::Start,         "Start",         {PadCommand::Auto, 0}},
    {PadButton::Back,          "Back",          {PadCommand::None, 0}},
    {PadButton::LeftShoulder,  "LeftShoulder",  {PadCommand::Wide, 0}},
    {PadButton::RightShoulder, "RightShoulder", {PadCommand::Tele, 0}},
    {PadButton::LeftTrigger,   "LeftTrigger",   {PadCommand::Near, 0}},
    {PadButton::RightTrigger,  "RightTrigger",  {PadCommand::Far, 0}},
    {PadButton::DpadUp,        "DpadUp",        {PadCommand::None, 0}},
    {PadButton::DpadDown,      "DpadDown",      {PadCommand::None, 0}},
    {PadButton::DpadLeft,      "DpadLeft",      {PadCommand::PreviousCamera, 0}},
    {PadButton::DpadRight,     "DpadRight",     {PadCommand::NextCamera, 0}},
}};
// clang-format on

const PadControlRow& padControlRow(PadButton button);

// What each control does, by PadButton.
class PadMap {
 public:
  PadMap();  // the defaults of kPadControls
  const PadAction& operator[](PadButton button) const {
    return actions_[static_cast<std::size_t>(button)];
  }
  void assign(PadButton button, PadAction action) {
    actions_[static_cast<std::size_t>(button)] = action;
  }
  friend bool operator==(const PadMap&, const PadMap&) = default;

 private:
  std::array<PadAction, kPadButtonCount> actions_;
};
