/*
 * Builds the bytes a simulated camera writes back. A position answer carries a 16-bit value
 * big-endian, in either a Pelco D frame with an additive checksum or a Pelco P frame with an XOR
 * check byte. The 4-byte general response takes its checksum from either the command's checksum or
 * the address.
 */
#include "kelvarin-sim/Answers.h"

namespace kelvarin::sim {

namespace {

constexpr std::uint8_t kPanReply = 0x59;
constexpr std::uint8_t kTiltReply = 0x5B;
constexpr std::uint8_t kZoomReply = 0x5D;

// Zoom leaves the switch rather than returning inside it, so the zoom code is also what any value
// outside the named axes gets.
std::uint8_t replyCode(Axis axis) {
  switch (axis) {
    case Axis::Pan:
      return kPanReply;
    case Axis::Tilt:
      return kTiltReply;
    case Axis::Zoom:
      break;
  }
  return kZoomReply;
}

}  // namespace

Bytes positionAnswer(Wire wire, std::uint8_t address, Axis axis, std::uint16_t value) {
  const auto msb = static_cast<std::uint8_t>(value >> 8);
  const auto lsb = static_cast<std::uint8_t>(value & 0xFFU);
  if (wire == Wire::PelcoD) {
    Bytes frame{kPelcoDSync, address, 0x00, replyCode(axis), msb, lsb, 0x00};
    unsigned sum = 0;
    // The sum runs over bytes 1 to 5 and skips the sync byte; for address 01, pan and value 0x1234
    // it is 01+00+59+12+34 = 0xA0.
    for (std::size_t i = 1; i <= 5; ++i) {
      sum += frame[i];
    }
    frame[6] = static_cast<std::uint8_t>(sum & 0xFFU);
    return frame;
  }
  Bytes frame{kPelcoPStart, address, 0x00, replyCode(axis), msb, lsb, kPelcoPEnd, 0x00};
  std::uint8_t x = 0;
  // Unlike the Pelco D sum, the XOR covers bytes 0 to 6, so the start and end bytes are included.
  for (std::size_t i = 0; i <= 6; ++i) {
    x ^= frame[i];
  }
  frame[7] = x;
  return frame;
}

Bytes generalResponse(std::uint8_t address, std::uint8_t commandSum, AckSum rule,
                      std::uint8_t alarms) {
  // For example, commandSum 0xF0 with alarms 0x20 gives 0x110, which is kept as 0x10.
  const unsigned base = rule == AckSum::Command ? commandSum : address;
  return {kPelcoDSync, address, alarms, static_cast<std::uint8_t>((base + alarms) & 0xFFU)};
}

}  // namespace kelvarin::sim
