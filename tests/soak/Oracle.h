#pragma once

// The frames the panel should send, worked from the published frame layouts (not from the
// panel's encoder).
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace soak {

using Bytes = std::vector<std::uint8_t>;
using Payload = std::array<std::uint8_t, 4>;

enum Protocol { kPelcoD = 0, kPelcoP = 1, kB01 = 2, kSL = 3 };

// Pelco D: FF addr c1 c2 d1 d2 sum(addr..d2); address index + 1.
// Pelco P: A0 addr d1 d2 d3 d4 AF xor(A0..AF); the address index itself.
inline std::optional<Bytes> frameFor(int protocol, int addressIndex, const Payload& p) {
  if (protocol == kPelcoD) {
    Bytes f{0xFF, static_cast<std::uint8_t>(addressIndex + 1), p[0], p[1], p[2], p[3], 0};
    f[6] = static_cast<std::uint8_t>(f[1] + f[2] + f[3] + f[4] + f[5]);
    return f;
  }
  if (protocol == kPelcoP) {
    Bytes f{0xA0, static_cast<std::uint8_t>(addressIndex), p[0], p[1], p[2], p[3], 0xAF, 0};
    for (int i = 0; i < 7; ++i) {
      f[7] = static_cast<std::uint8_t>(f[7] ^ f[i]);
    }
    return f;
  }
  return std::nullopt;
}

// The command payloads. Focus differs between the two protocols.
inline const Payload kStop{0x00, 0x00, 0x00, 0x00};
inline const Payload kTele{0x00, 0x20, 0x00, 0x00};
inline const Payload kWide{0x00, 0x40, 0x00, 0x00};
inline Payload farFor(int protocol) {
  return protocol == kPelcoD ? Payload{0x00, 0x80, 0x00, 0x00} : Payload{0x01, 0x00, 0x00, 0x00};
}
inline Payload nearFor(int protocol) {
  return protocol == kPelcoD ? Payload{0x01, 0x00, 0x00, 0x00} : Payload{0x02, 0x00, 0x00, 0x00};
}
inline Payload preset(std::uint8_t command, int number) {
  return {0x00, command, 0x00, static_cast<std::uint8_t>(number)};
}
constexpr std::uint8_t kSetPreset = 0x03;
constexpr std::uint8_t kClearPreset = 0x05;
constexpr std::uint8_t kCallPreset = 0x07;
inline const Payload kAuto{0x00, 0x05, 0x00, 0x47};

// The eight directions: button, command 2 bits (right 02, left 04, up 08, down 10), and which
// of pan and tilt carry the speed.
struct Direction {
  const char* button;
  std::uint8_t bits;
  bool pans;
  bool tilts;
};
inline const Direction kDirections[] = {
    {"Button9", 0x04, true, false}, {"Button11", 0x02, true, false},
    {"Button3", 0x08, false, true}, {"Button13", 0x10, false, true},
    {"Button2", 0x0C, true, true},  {"Button12", 0x14, true, true},
    {"Button4", 0x0A, true, true},  {"Button14", 0x12, true, true},
};
inline Payload move(const Direction& d, int speed) {
  const auto s = static_cast<std::uint8_t>(speed);
  return {0x00, d.bits, d.pans ? s : std::uint8_t{0}, d.tilts ? s : std::uint8_t{0}};
}

// The framing above against frames worked by hand, so that a slip here cannot pass for the
// panel's.
inline bool framingAgreesWithHandWorkedFrames() {
  struct Known {
    int protocol;
    int address;
    Payload payload;
    Bytes bytes;
  };
  const Known known[] = {
      {kPelcoD, 0, {0x00, 0x08, 0x00, 0x20}, {0xFF, 0x01, 0x00, 0x08, 0x00, 0x20, 0x29}},
      {kPelcoP, 0, {0x00, 0x08, 0x00, 0x20}, {0xA0, 0x00, 0x00, 0x08, 0x00, 0x20, 0xAF, 0x27}},
      {kPelcoD, 254, {0x00, 0x80, 0x00, 0x00}, {0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00, 0x7F}},
      {kPelcoP, 254, {0x01, 0x00, 0x00, 0x00}, {0xA0, 0xFE, 0x01, 0x00, 0x00, 0x00, 0xAF, 0xF0}},
      {kPelcoD, 0, {0x00, 0x05, 0x00, 0x47}, {0xFF, 0x01, 0x00, 0x05, 0x00, 0x47, 0x4D}},
      {kPelcoD, 0, {0x00, 0x12, 0x40, 0x40}, {0xFF, 0x01, 0x00, 0x12, 0x40, 0x40, 0x93}},
      {kPelcoP, 0, {0x00, 0x07, 0x00, 0x01}, {0xA0, 0x00, 0x00, 0x07, 0x00, 0x01, 0xAF, 0x09}},
  };
  for (const Known& k : known) {
    if (frameFor(k.protocol, k.address, k.payload) != k.bytes) {
      return false;
    }
  }
  return true;
}

}  // namespace soak
