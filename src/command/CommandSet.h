#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// Payload bytes 2..5 of a frame.
struct Payload {
  std::uint8_t command1 = 0;
  std::uint8_t command2 = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  friend bool operator==(const Payload&, const Payload&) = default;
};

// The lens and stop operations. Their payloads differ between the protocols only for focus
// and iris.
enum class LensCommand { Tele, Wide, Far, Near, Open, Close, Stop };

// What an operation does to the record when neither Pelco protocol is selected.
enum class UnframedRule {
  SetPayload,   // the payload is written as under Pelco D; nothing is sent
  ClearData,    // bytes 2 and 3 keep their values, 4 and 5 become zero; nothing is sent
  LeaveRecord,  // the operation returns at once
};

struct LensCommandRow {
  LensCommand command;
  std::optional<Payload> pelcoD;  // empty: not available under Pelco D (record left alone)
  std::optional<Payload> pelcoP;
  UnframedRule unframed;
};

// clang-format off
inline constexpr std::array<LensCommandRow, 7> kLensCommands{{
    //                  Pelco D                      Pelco P
    {LensCommand::Tele,  Payload{0x00, 0x20, 0, 0}, Payload{0x00, 0x20, 0, 0}, UnframedRule::SetPayload},
    {LensCommand::Wide,  Payload{0x00, 0x40, 0, 0}, Payload{0x00, 0x40, 0, 0}, UnframedRule::SetPayload},
    {LensCommand::Far,   Payload{0x00, 0x80, 0, 0}, Payload{0x01, 0x00, 0, 0}, UnframedRule::ClearData},
    {LensCommand::Near,  Payload{0x01, 0x00, 0, 0}, Payload{0x02, 0x00, 0, 0}, UnframedRule::ClearData},
    {LensCommand::Open,  std::nullopt,              Payload{0x04, 0x00, 0, 0}, UnframedRule::LeaveRecord},
    {LensCommand::Close, std::nullopt,              Payload{0x08, 0x00, 0, 0}, UnframedRule::LeaveRecord},
    {LensCommand::Stop,  Payload{0x00, 0x00, 0, 0}, Payload{0x00, 0x00, 0, 0}, UnframedRule::SetPayload},
}};
// clang-format on

const LensCommandRow& lensCommandRow(LensCommand command);

// The preset commands carry the preset number in byte 5; the same under both protocols.
enum class PresetAction : std::uint8_t { Set = 0x03, Clear = 0x05, Call = 0x07 };

constexpr Payload presetPayload(PresetAction action, std::uint8_t number) {
  return Payload{0x00, static_cast<std::uint8_t>(action), 0x00, number};
}

// "AUTO" is the clear-preset command with the fixed number 71, which such cameras read as a
// switch to their automatic mode.
inline constexpr std::uint8_t kAutoPresetNumber = 71;

// The eight held directions, by the code the held-direction byte stores (0: none held). The
// window's buttons, the joystick and the tests all speak of directions through this type.
enum class Direction : std::uint8_t {
  None = 0,
  Left = 1,
  Right = 2,
  Up = 3,
  Down = 4,
  LeftUp = 5,
  LeftDown = 6,
  RightUp = 7,
  RightDown = 8,
};

// Byte 3 of a move is the OR of right 0x02, left 0x04, up 0x08 and down 0x10; a pan carries
// the speed in byte 4, a tilt in byte 5.
inline constexpr std::uint8_t kRight = 0x02;
inline constexpr std::uint8_t kLeft = 0x04;
inline constexpr std::uint8_t kUp = 0x08;
inline constexpr std::uint8_t kDown = 0x10;

struct DirectionRow {
  Direction direction;
  std::uint8_t bits;
  bool pans;
  bool tilts;
};

// clang-format off
inline constexpr std::array<DirectionRow, 8> kDirections{{
    {Direction::Left,      kLeft,          true,  false},
    {Direction::Right,     kRight,         true,  false},
    {Direction::Up,        kUp,            false, true},
    {Direction::Down,      kDown,          false, true},
    {Direction::LeftUp,    kLeft | kUp,    true,  true},
    {Direction::LeftDown,  kLeft | kDown,  true,  true},
    {Direction::RightUp,   kRight | kUp,   true,  true},
    {Direction::RightDown, kRight | kDown, true,  true},
}};
// clang-format on

// The row of a held direction, or nullptr for Direction::None (or a byte that names none).
const DirectionRow* directionRow(Direction direction);
