#pragma once

#include <cstdint>

// The kinds of input that start moves.
enum class MoveInput : std::uint8_t { Mouse, Keyboard, Stick, Remote };

// One input that holds moves of its own: a kind, and which one of that kind (a remote client's
// id, a controller's instance; 0 for the mouse and the keyboard).
struct MoveSource {
  MoveInput kind = MoveInput::Mouse;
  std::uint32_t id = 0;
  // Implicit on purpose: the mouse, the keyboard and a lone controller are named by kind alone.
  constexpr MoveSource(MoveInput k, std::uint32_t i = 0) : kind(k), id(i) {}
  friend bool operator==(const MoveSource&, const MoveSource&) = default;
};

// What a call to the owner of motion did, so that an input can answer truthfully.
enum class MoveOutcome : std::uint8_t {
  Sent,       // the frame went to the line (or none was due)
  Held,       // the hold was taken and the ticks send it (or the protocol sends no frames)
  Overtaken,  // another source took this hold over; nothing changed, nothing was sent
  Capped,     // this source's hold was stopped by the cap; nothing changed, nothing was sent
  LinkDown,   // the frame could not be written; a stop is owed to the camera
};
