#pragma once

// Figures from /proc/<pid>/status: resident size now (VmRSS) and at its peak (VmHWM).
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace support {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine, so the resident size says nothing of what a
// program holds: tests print it there and judge it only in a plain build.
inline constexpr bool kResidentSizeIsJudged = false;
#else
inline constexpr bool kResidentSizeIsJudged = true;
#endif

// A "Name:   123 kB" line of /proc/<pid>/status, in KiB; -1 when the line is missing.
inline long statusKiB(const std::string& pid, const char* field) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) {
      return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
  }
  return -1;
}

inline long statusKiB(pid_t pid, const char* field) {
  return statusKiB(std::to_string(pid), field);
}

// This process's resident size now, in KiB; -1 when /proc does not say.
inline long residentKiB() {
  return statusKiB("self", "VmRSS");
}

}  // namespace support
