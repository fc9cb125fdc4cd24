#pragma once

// What an answering camera writes back, from the published Pelco D answer layouts:
//
//   position   FF addr 00 59|5B|5D msb lsb sum     pan / tilt / zoom, sum = bytes 1..5 mod 256
//   general    FF addr alarms sum                  the acknowledgement of a go-to
//
// and the same position answer in a Pelco P frame, A0 addr 00 59|5B|5D msb lsb AF xor, for the
// cameras that carry the Pelco D codes in Pelco P frames.
#include <cstdint>

#include "kelvarin-sim/SimDecoder.h"

namespace kelvarin::sim {

// How the general response's checksum is made: cameras disagree.
enum class AckSum {
  Command,  // the acknowledged frame's checksum plus the alarms, mod 256
  Address,  // the address plus the alarms, mod 256
};

// The answer to a position query on `axis`, carrying `value` big-endian.
Bytes positionAnswer(Wire wire, std::uint8_t address, Axis axis, std::uint16_t value);
// The 4-byte general response to a Pelco D frame whose checksum byte is `commandSum`.
Bytes generalResponse(std::uint8_t address, std::uint8_t commandSum, AckSum rule,
                      std::uint8_t alarms = 0);

}  // namespace kelvarin::sim
