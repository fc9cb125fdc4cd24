#pragma once

// What the start-up benchmark's parts share: failing with a message, whole files in and out.
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/Stats.h"

namespace desktop {

using bench::Clock;
using namespace std::chrono_literals;

inline double millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

[[noreturn]] inline void fail(const std::string& what) {
  throw std::runtime_error(what);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

}  // namespace desktop
