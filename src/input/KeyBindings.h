#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "command/CommandSet.h"
#include "input/PadAction.h"

// The keys of the keyboard that command the camera, and what each does. Pure: the window's
// key events are turned into these names where they enter.

enum class KeyName : std::uint8_t {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Up,
  Down,
  Left,
  Right,
  PageUp,
  PageDown,
  Home,
  End,
  Keypad0,
  Keypad1,
  Keypad2,
  Keypad3,
  Keypad4,
  Keypad5,
  Keypad6,
  Keypad7,
  Keypad8,
  Keypad9,
  KeypadPlus,
  KeypadMinus,
};
inline constexpr std::size_t kKeyNameCount = 32;

// What a key does: a pan/tilt move held while the key is, a stop, or one of the controller's
// actions (a preset call, AUTO or a camera choice on the press; a zoom or focus held).
struct KeyAction {
  enum class Kind : std::uint8_t { Pad, Move, Stop };
  Kind kind = Kind::Pad;
  Direction move = Direction::None;  // for Move
  PadAction pad;                     // for Pad
  friend bool operator==(const KeyAction&, const KeyAction&) = default;

  static constexpr KeyAction moving(Direction d) { return {Kind::Move, d, {}}; }
  static constexpr KeyAction stop() { return {Kind::Stop, Direction::None, {}}; }
  static constexpr KeyAction doing(PadCommand c, std::uint8_t preset = 0) {
    return {Kind::Pad, Direction::None, {c, preset}};
  }
  bool none() const { return kind == Kind::Pad && pad.command == PadCommand::None; }
};

// Each key, the name that remaps it under [keyboard], and what it does by default.
struct KeyRow {
  KeyName key;
  std::string_view name;
  KeyAction standard;
};

// clang-format off
inline constexpr std::array<KeyRow, kKeyNameCount> kKeys{{
    {KeyName::F1,          "F1",          KeyAction::doing(PadCommand::None)},
    {KeyName::F2,          "F2",          KeyAction::doing(PadCommand::None)},
    {KeyName::F3,          "F3",          KeyAction::doing(PadCommand::None)},
    {KeyName::F4,          "F4",          KeyAction::doing(PadCommand::None)},
    {KeyName::F5,          "F5",          KeyAction::doing(PadCommand::CallPreset, 1)},
    {KeyName::F6,          "F6",          KeyAction::doing(PadCommand::CallPreset, 2)},
    {KeyName::F7,          "F7",          KeyAction::doing(PadCommand::CallPreset, 3)},
    {KeyName::F8,          "F8",          KeyAction::doing(PadCommand::CallPreset, 4)},
    {KeyName::F9,          "F9",          KeyAction::doing(PadCommand::CallPreset, 5)},
    {KeyName::F10,         "F10",         KeyAction::doing(PadCommand::CallPreset, 6)},
    {KeyName::F11,         "F11",         KeyAction::doing(PadCommand::CallPreset, 7)},
    {KeyName::F12,         "F12",         KeyAction::doing(PadCommand::CallPreset, 8)},
    {KeyName::Up,          "Up",          KeyAction::moving(Direction::Up)},
    {KeyName::Down,        "Down",        KeyAction::moving(Direction::Down)},
    {KeyName::Left,        "Left",        KeyAction::moving(Direction::Left)},
    {KeyName::Right,       "Right",       KeyAction::moving(Direction::Right)},
    {KeyName::PageUp,      "PageUp",      KeyAction::doing(PadCommand::Tele)},
    {KeyName::PageDown,    "PageDown",    KeyAction::doing(PadCommand::Wide)},
    {KeyName::Home,        "Home",        KeyAction::doing(PadCommand::Far)},
    {KeyName::End,         "End",         KeyAction::doing(PadCommand::Near)},
    {KeyName::Keypad0,     "Keypad0",     KeyAction::doing(PadCommand::None)},
    {KeyName::Keypad1,     "Keypad1",     KeyAction::moving(Direction::LeftDown)},
    {KeyName::Keypad2,     "Keypad2",     KeyAction::moving(Direction::Down)},
    {KeyName::Keypad3,     "Keypad3",     KeyAction::moving(Direction::RightDown)},
    {KeyName::Keypad4,     "Keypad4",     KeyAction::moving(Direction::Left)},
    {KeyName::Keypad5,     "Keypad5",     KeyAction::stop()},
    {KeyName::Keypad6,     "Keypad6",     KeyAction::moving(Direction::Right)},
    {KeyName::Keypad7,     "Keypad7",     KeyAction::moving(Direction::LeftUp)},
    {KeyName::Keypad8,     "Keypad8",     KeyAction::moving(Direction::Up)},
    {KeyName::Keypad9,     "Keypad9",     KeyAction::moving(Direction::RightUp)},
    {KeyName::KeypadPlus,  "KeypadPlus",  KeyAction::doing(PadCommand::Tele)},
    {KeyName::KeypadMinus, "KeypadMinus", KeyAction::doing(PadCommand::Wide)},
}};
// clang-format on

const KeyRow& keyRow(KeyName key);

// What each key does, by KeyName.
class KeyMap {
 public:
  KeyMap();  // the defaults of kKeys
  const KeyAction& operator[](KeyName key) const { return actions_[static_cast<std::size_t>(key)]; }
  void assign(KeyName key, KeyAction action) { actions_[static_cast<std::size_t>(key)] = action; }
  friend bool operator==(const KeyMap&, const KeyMap&) = default;

 private:
  std::array<KeyAction, kKeyNameCount> actions_;
};

// A key's action in the words a report shows: the controller's words, "stop", or a move's
// direction ("up", "left up", ...), which only the defaults have.
std::string keyActionText(const KeyAction& action);

// The move of the move keys held, in the order they were pressed: on each axis the key pressed
// last that moves on it wins, so Up then Left is left-up, and Left then Right is right.
Direction heldMove(std::span<const Direction> pressed);
