/*
 * Finds table rows by a linear search of the constant lens-command and direction tables.
 */
#include "command/CommandSet.h"

#include <algorithm>

const LensCommandRow& lensCommandRow(LensCommand command) {
  return *std::find_if(kLensCommands.begin(), kLensCommands.end(),
                       [command](const LensCommandRow& row) { return row.command == command; });
}

const DirectionRow* directionRow(Direction direction) {
  const auto* row =
      std::find_if(kDirections.begin(), kDirections.end(),
                   [direction](const DirectionRow& r) { return r.direction == direction; });
  // Direction::None has no row, so the search reaches end(); the caller gets nullptr.
  return row == kDirections.end() ? nullptr : row;
}
