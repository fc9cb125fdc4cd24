#include "link/LinkLists.h"

#include <array>

namespace {

constexpr std::array<int, 4> kBaudRates{1200, 2400, 4800, 9600};
constexpr int kCommNameCount = 6;

}  // namespace

int baudRateForIndex(int index) {
  if (index < 0 || index >= static_cast<int>(kBaudRates.size())) {
    return 0;
  }
  return kBaudRates[static_cast<std::size_t>(index)];
}

QString commNameForIndex(int index) {
  if (index < 0 || index >= kCommNameCount) {
    return {};
  }
  return QStringLiteral("COM%1").arg(index + 1);
}
