#include "command/CommandSet.h"

#include <algorithm>

const LensCommandRow& lensCommandRow(LensCommand command) {
  return *std::find_if(kLensCommands.begin(), kLensCommands.end(),
                       [command](const LensCommandRow& row) { return row.command == command; });
}

const DirectionRow* directionRow(std::uint8_t code) {
  const auto* row = std::find_if(kDirections.begin(), kDirections.end(),
                                 [code](const DirectionRow& r) { return r.code == code; });
  return row == kDirections.end() ? nullptr : row;
}
