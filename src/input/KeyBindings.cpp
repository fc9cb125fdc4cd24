/*
 * Backs the keyboard bindings: finding a key's row, filling a KeyMap with kKeys' defaults, naming
 * an action in report words, and merging held move keys into one direction. heldMove works on the
 * pan and tilt bit masks of the direction table, so two keys on different axes combine into a
 * diagonal.
 */
#include "input/KeyBindings.h"

#include <algorithm>

namespace {

struct MoveWordsRow {
  Direction direction;
  std::string_view words;
};

// clang-format off
constexpr std::array<MoveWordsRow, 8> kMoveWords{{
    {Direction::Left,      "left"},
    {Direction::Right,     "right"},
    {Direction::Up,        "up"},
    {Direction::Down,      "down"},
    {Direction::LeftUp,    "left up"},
    {Direction::LeftDown,  "left down"},
    {Direction::RightUp,   "right up"},
    {Direction::RightDown, "right down"},
}};
// clang-format on

constexpr std::uint8_t kPanBits = kLeft | kRight;
// These split a direction's bits into its horizontal and vertical axes.
constexpr std::uint8_t kTiltBits = kUp | kDown;

}  // namespace

const KeyRow& keyRow(KeyName key) {
  // `key` must have a row in kKeys, since the search result is dereferenced without a check.
  return *std::find_if(kKeys.begin(), kKeys.end(),
                       [key](const KeyRow& row) { return row.key == key; });
}

KeyMap::KeyMap() {
  for (const KeyRow& row : kKeys) {
    assign(row.key, row.standard);
  }
}

std::string keyActionText(const KeyAction& action) {
  switch (action.kind) {
    case KeyAction::Kind::Pad:
      return padActionText(action.pad);
    case KeyAction::Kind::Stop:
      return "stop";
    case KeyAction::Kind::Move:
      break;
  }
  // Only a Move reaches this point; a direction with no words row, such as None, gives empty text.
  for (const MoveWordsRow& row : kMoveWords) {
    if (row.direction == action.move) {
      return std::string(row.words);
    }
  }
  return {};
}

Direction heldMove(std::span<const Direction> pressed) {
  std::uint8_t pan = 0;
  std::uint8_t tilt = 0;
  for (const Direction d : pressed) {
    const DirectionRow* row = directionRow(d);
    if (row == nullptr) {
      continue;
    }
    // A diagonal sets both axes, and a later key replaces only the axes it moves on. Up, then
    // Left, then Right leaves tilt Up and pan Right, giving the bits kUp | kRight.
    if ((row->bits & kPanBits) != 0) {
      pan = row->bits & kPanBits;
    }
    if ((row->bits & kTiltBits) != 0) {
      tilt = row->bits & kTiltBits;
    }
  }
  const std::uint8_t bits = pan | tilt;
  const auto found = std::find_if(kDirections.begin(), kDirections.end(),
                                  [bits](const DirectionRow& row) { return row.bits == bits; });
  // Pressed directions that have no row are skipped, and a bit combination that matches no row in
  // kDirections gives None.
  return found == kDirections.end() ? Direction::None : found->direction;
}
