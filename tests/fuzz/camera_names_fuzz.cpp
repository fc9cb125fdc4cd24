// cameras.conf as anyone could write it: arbitrary bytes through the parser. Nothing may crash
// or hang; every name taken must be one the panel would accept; and what the panel writes for
// the names it took must read back as the same names, with nothing refused.
#include <cstdint>
#include <cstdlib>

#include "platform/CameraNames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const ParsedNames parsed = parseCameraNames(text, QStringLiteral("cameras.conf"));
  for (const auto& [key, entry] : parsed.book) {
    if (!parseCameraKey(key.text()) || (!entry.name.isEmpty() && nameProblem(entry.name))) {
      std::abort();
    }
    for (const auto& [n, name] : entry.presets) {
      if (n < 1 || n > 255 || nameProblem(name)) {
        std::abort();
      }
    }
  }
  const ParsedNames again = parseCameraNames(writeCameraNames(parsed.book), QStringLiteral("w"));
  if (!again.refusals.empty()) {
    std::abort();
  }
  // Cameras without any name are not written; everything else must come back as it was.
  CameraBook named;
  for (const auto& [key, entry] : parsed.book) {
    if (!entry.name.isEmpty() || !entry.presets.empty()) {
      named[key] = entry;
    }
  }
  if (!(again.book == named)) {
    std::abort();
  }
  return 0;
}
