#include "serial/HeldFrames.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

constexpr std::size_t kPelcoDSize = 7;
constexpr std::size_t kPelcoPSize = 8;
constexpr std::uint8_t kPelcoDSync = 0xFF;
constexpr std::uint8_t kPelcoPStart = 0xA0;
constexpr std::uint8_t kPelcoPEnd = 0xAF;

// The camera a move or stop frame is for (sync byte and address), or nothing when the block is
// not a whole, well-checked move or stop. Both protocols keep command 2 in byte 3; its low bit
// marks the extended commands (presets, AUTO), which are not overtaken.
std::optional<std::uint16_t> motionTarget(const HeldFrames::Bytes& b) {
  if (b.size() == kPelcoDSize && b[0] == kPelcoDSync) {
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < 6; ++i) {
      sum = static_cast<std::uint8_t>(sum + b[i]);
    }
    if (sum != b[6]) {
      return std::nullopt;
    }
  } else if (b.size() == kPelcoPSize && b[0] == kPelcoPStart && b[6] == kPelcoPEnd) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < 7; ++i) {
      x = static_cast<std::uint8_t>(x ^ b[i]);
    }
    if (x != b[7]) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  if ((b[3] & 0x01U) != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

}  // namespace

bool HeldFrames::hold(const std::uint8_t* bytes, std::size_t count) {
  Bytes block(bytes, bytes + count);
  const auto target = motionTarget(block);
  if (target) {
    const auto overtaken = std::find_if(blocks_.begin(), blocks_.end(), [&](const Bytes& held) {
      return motionTarget(held) == target;
    });
    if (overtaken != blocks_.end()) {
      bytes_ -= overtaken->size();
      blocks_.erase(overtaken);
    }
  }
  if (bytes_ + block.size() > kMaxBytes) {
    return false;
  }
  bytes_ += block.size();
  blocks_.push_back(std::move(block));
  return true;
}

bool HeldFrames::isStop(const Bytes& block) {
  // Both protocols carry the commands and speeds in bytes 2..5; a stop has them all clear.
  return motionTarget(block).has_value() &&
         std::all_of(block.begin() + 2, block.begin() + 6, [](std::uint8_t b) { return b == 0; });
}

std::vector<HeldFrames::Bytes> HeldFrames::stops() const {
  std::vector<Bytes> out;
  std::copy_if(blocks_.begin(), blocks_.end(), std::back_inserter(out), isStop);
  return out;
}

std::vector<HeldFrames::Bytes> HeldFrames::take() {
  std::vector<Bytes> out;
  out.swap(blocks_);
  bytes_ = 0;
  return out;
}
