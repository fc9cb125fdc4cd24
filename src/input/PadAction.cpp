/*
 * Converts controller actions between the words a settings file uses and PadAction. It also
 * answers whether a command is held and which address a next or previous step reaches.
 * parsePadAction normalises case and spacing, then matches the fixed words, then tries "preset N".
 * padActionText writes the same words back, so a parsed action prints in normal form.
 */
#include "input/PadAction.h"

#include <array>

namespace {

struct ActionWordsRow {
  std::string_view words;
  PadCommand command;
};

// clang-format off
constexpr std::array<ActionWordsRow, 8> kActionWords{{
    {"none",            PadCommand::None},
    {"auto",            PadCommand::Auto},
    {"zoom tele",       PadCommand::Tele},
    {"zoom wide",       PadCommand::Wide},
    {"focus far",       PadCommand::Far},
    {"focus near",      PadCommand::Near},
    {"camera next",     PadCommand::NextCamera},
    {"camera previous", PadCommand::PreviousCamera},
}};
// clang-format on
constexpr std::string_view kPresetWord = "preset";

// Lower case, words apart by one space, no space at either end.
std::string normalisedWords(std::string_view text) {
  std::string out;
  bool gap = false;
  for (const char c : text) {
    // Only space and tab separate words. A gap counts only after some word, so leading blanks
    // vanish and trailing ones never emit a space: "  Zoom\t TELE " gives "zoom tele".
    if (c == ' ' || c == '\t') {
      gap = !out.empty();
      continue;
    }
    if (gap) {
      out += ' ';
      gap = false;
    }
    // Only ASCII capitals change; every other byte is copied as it is.
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

// A preset number in decimal digits only, 0 to 255: the byte the frame carries.
std::optional<std::uint8_t> presetNumber(std::string_view digits) {
  // At most three digits, so `value` stays below 1000 and cannot overflow: "007" gives 7, while
  // "256" and "1000" are refused.
  if (digits.empty() || digits.size() > 3) {
    return std::nullopt;
  }
  int value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  if (value > 255) {
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<PadAction> parsePadAction(std::string_view text) {
  const std::string words = normalisedWords(text);
  for (const ActionWordsRow& row : kActionWords) {
    if (words == row.words) {
      return PadAction{row.command, 0};
    }
  }
  const std::string_view view = words;
  // The text needs "preset", one space (normalisation leaves exactly one) and more after it.
  // "preset" alone and "presets 3" fail, while "PRESET  12" gives preset 12.
  if (view.size() > kPresetWord.size() && view.starts_with(kPresetWord) &&
      view[kPresetWord.size()] == ' ') {
    if (const auto number = presetNumber(view.substr(kPresetWord.size() + 1))) {
      return PadAction{PadCommand::CallPreset, *number};
    }
  }
  return std::nullopt;
}

std::string padActionText(const PadAction& action) {
  if (action.command == PadCommand::CallPreset) {
    // The number prints without leading zeros, so "preset 007" reads back as "preset 7".
    return std::string(kPresetWord) + " " + std::to_string(action.preset);
  }
  for (const ActionWordsRow& row : kActionWords) {
    if (row.command == action.command) {
      return std::string(row.words);
    }
  }
  // A command with no row in the words table gives empty text.
  return {};
}

bool isHoldCommand(PadCommand command) {
  return command == PadCommand::Tele || command == PadCommand::Wide || command == PadCommand::Far ||
         command == PadCommand::Near;
}

std::optional<int> neighbourAddress(int current, PadCommand command) {
  int step = 0;
  if (command == PadCommand::NextCamera) {
    step = 1;
  } else if (command == PadCommand::PreviousCamera) {
    step = -1;
  }
  const int next = current + step;
  // There is no wraparound: a step past 0 or kLastAddressIndex, a current index outside that
  // range, or a command other than next or previous all give empty.
  if (step == 0 || current < 0 || current > kLastAddressIndex || next < 0 ||
      next > kLastAddressIndex) {
    return std::nullopt;
  }
  return next;
}
