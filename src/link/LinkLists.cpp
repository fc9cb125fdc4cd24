/*
 * Turns list indexes into a rate from kBaudRates or a COM port name; an index out of range gives 0
 * or an empty string.
 */
#include "link/LinkLists.h"

#include "command/CameraLists.h"

namespace {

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
  // Index 0 gives "COM1" and index 5 gives "COM6".
  return QStringLiteral("COM%1").arg(index + 1);
}
