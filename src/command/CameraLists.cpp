/*
 * Looks up the fixed protocol and baud-rate lists by index, by name ignoring case, or by rate. A
 * failed lookup gives "none" or an empty optional, not an error.
 */
#include "command/CameraLists.h"

#include <algorithm>

namespace {

char lower(char c) {
  // Only ASCII A to Z are folded, so other letters must match exactly.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameCaseless(std::string_view a, std::string_view b) {
  // The lengths are compared first, which keeps std::equal from reading past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::string_view protocolName(int index) {
  return index >= 0 && index < static_cast<int>(kProtocolNames.size())
             ? kProtocolNames[static_cast<std::size_t>(index)]
             : std::string_view("none");
}

std::optional<int> protocolIndexNamed(std::string_view name) {
  for (std::size_t i = 0; i < kProtocolNames.size(); ++i) {
    if (sameCaseless(name, kProtocolNames[i])) {
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

std::optional<int> baudIndexOf(int rate) {
  const auto* it = std::find(kBaudRates.begin(), kBaudRates.end(), rate);
  if (it == kBaudRates.end()) {
    return std::nullopt;
  }
  // The iterator's distance from the start is the rate's list index: 4800 gives 2.
  return static_cast<int>(it - kBaudRates.begin());
}
