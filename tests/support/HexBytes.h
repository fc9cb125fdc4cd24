#pragma once

#include <cstdint>
#include <sstream>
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
