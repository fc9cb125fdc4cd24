#include "command/Protocol.h"

namespace {

constexpr std::uint8_t kPelcoDSync = 0xFF;
constexpr std::uint8_t kPelcoPStart = 0xA0;
constexpr std::uint8_t kPelcoPEnd = 0xAF;

}  // namespace

std::span<const std::uint8_t> completeFrame(TCommandRecord& record, int protocolIndex,
                                            int addressIndex) {
  auto& f = record.Frame;
  switch (static_cast<Protocol>(protocolIndex)) {
    case Protocol::PelcoD: {
      // The list's entry "1" is camera 1; the checksum leaves out the sync byte.
      f[0] = kPelcoDSync;
      f[1] = static_cast<std::uint8_t>(addressIndex + 1);
      f[6] = static_cast<std::uint8_t>(f[1] + f[2] + f[3] + f[4] + f[5]);
      return {f.data(), kPelcoDFrameLength};
    }
    case Protocol::PelcoP: {
      // Pelco P numbers cameras from 0, so entry "1" is address byte 0x00. The checksum
      // covers the start and end bytes too.
      f[0] = kPelcoPStart;
      f[1] = static_cast<std::uint8_t>(addressIndex);
      f[6] = kPelcoPEnd;
      f[7] = f[0] ^ f[1] ^ f[2] ^ f[3] ^ f[4] ^ f[5] ^ f[6];
      return {f.data(), kPelcoPFrameLength};
    }
    case Protocol::B01:
    case Protocol::SL:
      break;
  }
  return {};
}
