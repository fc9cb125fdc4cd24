#pragma once

#include <array>
#include <cstdint>

// The command record every camera action goes through: frame bytes 0..7 as the selected
// protocol lays them out, and the direction button being held (never sent).
//
//   byte  Pelco D                 Pelco P
//   0     sync 0xFF               start 0xA0
//   1     address (1..255)        address (0..254)
//   2..5  command 1, command 2,   data 1..4
//         pan speed, tilt speed
//   6     checksum (sum of 1..5)  end 0xAF
//   7     (not sent)              checksum (XOR of 0..6)
struct TCommandRecord {
  std::array<std::uint8_t, 8> Frame{};
  std::uint8_t HeldDirection = 0;
};
static_assert(sizeof(TCommandRecord) == 9, "nine unsigned bytes, no padding");

// The panel's one record, zero at start and never reset: payload bytes carry over from one
// frame to the next, so every operation sets all four before it sends.
extern TCommandRecord CommandRecord;
