#pragma once

#include <cstdint>
#include <span>

#include "command/CommandRecord.h"

// Indexes of the protocol list. Only the first two are framed; the others send nothing.
enum class Protocol : int { PelcoD = 0, PelcoP = 1, B01 = 2, SL = 3 };

inline constexpr std::size_t kPelcoDFrameLength = 7;
inline constexpr std::size_t kPelcoPFrameLength = 8;

// Completes the frame in `record` from its payload (bytes 2..5) for the given protocol and
// address-list index, and returns the bytes to put on the line. For a protocol that is not
// framed it returns an empty span and leaves the record as it was.
std::span<const std::uint8_t> completeFrame(TCommandRecord& record, int protocolIndex,
                                            int addressIndex);
