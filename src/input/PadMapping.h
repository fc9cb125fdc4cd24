#pragma once

#include <array>
#include <cstdint>

#include "command/CameraCommands.h"
#include "command/CommandSet.h"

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
// the dead zone goes at 1, full deflection at the box's value, linear in between, rounded.
inline constexpr int kMaxBoxSpeed = 64;
AxisSpeeds speedsOf(const StickAim& aim, int boxSpeed);

// A trigger counts as pressed from half travel, and as released again below a quarter, so a
// trigger resting near the threshold does not chatter.
inline constexpr std::int16_t kTriggerPress = 16384;
inline constexpr std::int16_t kTriggerRelease = 8192;
bool triggerHeld(std::int16_t value, bool wasHeld);

// The controls of a controller that command the camera, by SDL's game-controller names (A, B,
// X, Y by position: bottom, right, left, top).
enum class PadButton : std::uint8_t {
  A,
  B,
  X,
  Y,
  Start,
  LeftShoulder,
  RightShoulder,
  LeftTrigger,
  RightTrigger,
};

// A preset call and AUTO act on the press only; zoom and focus last while the control is held
// and stop at its release, as the panel's hold buttons do.
enum class PadCommand : std::uint8_t { CallPreset, Auto, Tele, Wide, Far, Near };

struct PadButtonRow {
  PadButton button;
  PadCommand command;
  std::uint8_t preset;  // for CallPreset
};

// clang-format off
inline constexpr std::array<PadButtonRow, 9> kPadButtons{{
    {PadButton::A,             PadCommand::CallPreset, 1},
    {PadButton::B,             PadCommand::CallPreset, 2},
    {PadButton::X,             PadCommand::CallPreset, 3},
    {PadButton::Y,             PadCommand::CallPreset, 4},
    {PadButton::Start,         PadCommand::Auto,       0},
    {PadButton::RightShoulder, PadCommand::Tele,       0},
    {PadButton::LeftShoulder,  PadCommand::Wide,       0},
    {PadButton::RightTrigger,  PadCommand::Far,        0},
    {PadButton::LeftTrigger,   PadCommand::Near,       0},
}};
// clang-format on

const PadButtonRow& padButtonRow(PadButton button);
bool isHoldCommand(PadCommand command);
