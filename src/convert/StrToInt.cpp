#include "convert/StrToInt.h"

#include <cstdint>
#include <limits>
#include <string>

namespace {

[[noreturn]] void raiseNotAnInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace

int StrToInt(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    raiseNotAnInteger(text);
  }

  // Accumulate in 64 bits and stop as soon as the magnitude leaves the 32-bit range, so that
  // arbitrarily long input cannot overflow the accumulator.
  constexpr std::int64_t kMaxMagnitude = std::int64_t{std::numeric_limits<int>::max()} + 1;
  std::int64_t magnitude = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      raiseNotAnInteger(text);
    }
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kMaxMagnitude) {
      raiseNotAnInteger(text);
    }
  }
  if (!negative && magnitude == kMaxMagnitude) {
    raiseNotAnInteger(text);
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}
