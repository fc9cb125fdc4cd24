// StrToInt against a plain reference: the text is an integer exactly when it is an optional
// sign and one or more ASCII digits whose value fits in 32 bits.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "convert/StrToInt.h"

namespace {

bool referenceParse(std::string_view text, std::int64_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return false;
  }
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  // Leading zeros would not change the value; skip them so from_chars sees a short number.
  while (text.size() > 1 && text[0] == '0') {
    text.remove_prefix(1);
  }
  if (text.size() > 12) {
    return false;
  }
  std::int64_t magnitude = 0;
  std::from_chars(text.data(), text.data() + text.size(), magnitude);
  value = negative ? -magnitude : magnitude;
  return value >= INT32_MIN && value <= INT32_MAX;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::int64_t expected = 0;
  const bool valid = referenceParse(text, expected);
  try {
    const int got = StrToInt(text);
    if (!valid || got != expected) {
      std::abort();
    }
  } catch (const EConvertError& e) {
    if (valid) {
      std::abort();
    }
    // what() is a C string, so only text without a NUL can be compared whole.
    if (text.find('\0') == std::string_view::npos &&
        std::string(e.what()) != "'" + std::string(text) + "' is not a valid integer value") {
      std::abort();
    }
  }
  return 0;
}
