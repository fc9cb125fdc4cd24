#pragma once

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

// "A0 00 00 08" as bytes, so frames in tests read as they are written in the protocol tables.
inline std::vector<std::uint8_t> hex(const char* text) {
  std::vector<std::uint8_t> out;
  std::istringstream in(text);
  unsigned value = 0;
  while (in >> std::hex >> value) {
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

// And back: bytes as "A0 00 00 08", for messages ("" for none).
template <typename ByteRange>
std::string hexText(const ByteRange& bytes) {
  std::string out;
  char digits[4];
  for (const auto b : bytes) {
    std::snprintf(digits, sizeof digits, "%s%02X", out.empty() ? "" : " ",
                  static_cast<unsigned>(static_cast<unsigned char>(b)));
    out += digits;
  }
  return out;
}
