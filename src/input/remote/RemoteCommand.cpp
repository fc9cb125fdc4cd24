/*
 * Parses one remote-control line into a RemoteCommand or a refusal phrase. A line that starts with
 * preset goes to parsePreset, which works on the rest of the line so that a name can hold blanks.
 * Any other line is split into at most three blank-separated words, and its first word is matched
 * against the keyword tables. Keywords compare ASCII case-insensitively, and numbers are
 * range-checked. Token and name are views into the input line, so that line must outlive the
 * result.
 */
#include "input/remote/RemoteCommand.h"

#include <algorithm>
#include <array>
#include <optional>

#include "command/CameraLists.h"

namespace {

struct DirectionWord {
  std::string_view word;
  Direction direction;
};

// clang-format off
constexpr std::array<DirectionWord, 8> kDirectionWords{{
    {"up",         Direction::Up},
    {"down",       Direction::Down},
    {"left",       Direction::Left},
    {"right",      Direction::Right},
    {"up-left",    Direction::LeftUp},
    {"up-right",   Direction::RightUp},
    {"down-left",  Direction::LeftDown},
    {"down-right", Direction::RightDown},
}};
// clang-format on

struct LensWord {
  std::string_view verb;
  std::string_view word;
  LensCommand command;
};

// clang-format off
constexpr std::array<LensWord, 4> kLensWords{{
    {"zoom",  "tele", LensCommand::Tele},
    {"zoom",  "wide", LensCommand::Wide},
    {"focus", "far",  LensCommand::Far},
    {"focus", "near", LensCommand::Near},
}};
// clang-format on

struct PresetWord {
  std::string_view word;
  PresetAction action;
};

constexpr std::array<PresetWord, 3> kPresetWords{{
    {"call", PresetAction::Call},
    {"set", PresetAction::Set},
    {"clear", PresetAction::Clear},
}};

// The commands that take no argument.
struct PlainWord {
  std::string_view word;
  RemoteVerb verb;
};

constexpr std::array<PlainWord, 5> kPlainWords{{
    {"stop", RemoteVerb::Stop},
    {"release", RemoteVerb::Release},
    {"auto", RemoteVerb::Auto},
    {"status", RemoteVerb::Status},
    {"cameras", RemoteVerb::Cameras},
}};

// A verb and at most two arguments: "move up 10 x" is refused as too many words before the verb is
// looked at.
constexpr std::size_t kMaxWords = 3;

// Only space and tab separate words; other control bytes stay inside a word.
bool blank(char c) {
  return c == ' ' || c == '\t';
}

// ASCII case-insensitive: keywords only, so no locale and no UTF-8 folding.
bool sameWord(std::string_view a, std::string_view keyword) {
  // Only `a` is folded, so keywords must be written in lower case: "MoVe" matches "move".
  if (a.size() != keyword.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != keyword[i]) {
      return false;
    }
  }
  return true;
}

// A decimal number without sign, at most three digits, within [low, high].
std::optional<int> number(std::string_view text, int low, int high) {
  // The three-digit cap keeps the value below 1000, so it cannot overflow. Leading zeros count:
  // "007" gives 7, while "0064" is refused.
  if (text.empty() || text.size() > 3) {
    return std::nullopt;
  }
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// Four decimal digits, the rate list's width.
std::optional<int> number4(std::string_view text) {
  // There is no length check here; its only caller passes exactly four characters, so the value
  // stays below 10000.
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    value = value * 10 + (c - '0');
  }
  return value;
}

bool printableToken(std::string_view token) {
  for (const char c : token) {
    const auto byte = static_cast<unsigned char>(c);
    // Controls, space and DEL are refused; bytes above 0x7F pass, so UTF-8 tokens are taken. The
    // length must be 1 to kMaxTokenBytes.
    if (byte <= 0x20 || byte == 0x7F) {
      return false;
    }
  }
  return !token.empty() && token.size() <= kMaxTokenBytes;
}

RemoteParse refuse(std::string_view why) {
  RemoteParse parse;
  // Every caller passes a string literal, so the view stays valid after the call.
  parse.error = why;
  return parse;
}

RemoteParse accept(const RemoteCommand& command) {
  RemoteParse parse;
  parse.ok = true;
  parse.command = command;
  return parse;
}

RemoteParse parseMove(const std::array<std::string_view, kMaxWords>& words, std::size_t count) {
  RemoteCommand c;
  c.verb = RemoteVerb::Move;
  if (count < 2) {
    return refuse("move needs a direction");
  }
  // No two rows share a word, so at most one matches; with none, direction stays None and the line
  // is refused.
  for (const DirectionWord& row : kDirectionWords) {
    if (sameWord(words[1], row.word)) {
      c.direction = row.direction;
    }
  }
  if (c.direction == Direction::None) {
    return refuse("unknown direction");
  }
  // count is at most 3 here. "move up 0" is accepted with hasSpeed true and speed 0.
  if (count == 3) {
    const auto speed = number(words[2], 0, kMaxRemoteSpeed);
    if (!speed) {
      return refuse("speed must be 0 to 64");
    }
    c.hasSpeed = true;
    c.speed = static_cast<std::uint8_t>(*speed);
  }
  return accept(c);
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The next blank-separated word of `text`, which loses it and the blanks before it.
std::string_view takeWord(std::string_view& text) {
  // For "  call  Front door " this returns "call" and leaves "  Front door " in text.
  text = trimBlanks(text);
  std::size_t end = 0;
  while (end < text.size() && !blank(text[end])) {
    ++end;
  }
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

bool allDigits(std::string_view text) {
  // This decides number or name for call: "12" is preset 12 and "12b" is a name. "300" is all
  // digits but out of range, so it is refused rather than taken as a name.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `preset ACTION N`, `preset call NAME` and `preset set N NAME`: a name is the rest of the
// line, blanks inside it kept.
RemoteParse parsePreset(std::string_view rest) {
  constexpr std::string_view kUsage = "preset needs call, set or clear and a number 0 to 255";
  const std::string_view action = takeWord(rest);
  RemoteCommand c;
  c.verb = RemoteVerb::Preset;
  bool known = false;
  for (const PresetWord& row : kPresetWords) {
    if (sameWord(action, row.word)) {
      c.preset = row.action;
      known = true;
    }
  }
  rest = trimBlanks(rest);
  // An unknown action gets the message without the range; a known action with nothing after it
  // gets kUsage.
  if (!known || rest.empty()) {
    return refuse(known ? kUsage
                        : std::string_view("preset needs call, set or clear and a number"));
  }
  // Only call may take a name without a number.
  if (c.preset == PresetAction::Call && !allDigits(rest)) {
    c.name = rest;
    return accept(c);
  }
  // For "set 5 Front door" this gives 5, and the name "Front door" keeps its inner blank. For call
  // and clear, anything after the number is refused.
  const auto n = number(takeWord(rest), 0, 255);
  rest = trimBlanks(rest);
  if (!n || (!rest.empty() && c.preset != PresetAction::Set)) {
    return refuse(kUsage);
  }
  c.number = *n;
  // For call and clear, rest is empty here, so name stays empty; set may carry a name.
  c.name = rest;
  return accept(c);
}

}  // namespace

RemoteParse parseRemoteLine(std::string_view line) {
  {
    // The preset check runs on a copy, so line stays whole for the general split below.
    std::string_view rest = line;
    if (sameWord(takeWord(rest), "preset")) {
      return parsePreset(rest);
    }
  }
  std::array<std::string_view, kMaxWords> words{};
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    if (blank(line[at])) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < line.size() && !blank(line[at])) {
      ++at;
    }
    // Refused as soon as a fourth word begins, so words is never written out of bounds.
    if (count == words.size()) {
      return refuse("too many words");
    }
    words[count++] = line.substr(start, at - start);
  }
  // The line was empty or held only blanks.
  if (count == 0) {
    return refuse("empty line");
  }
  const std::string_view verb = words[0];

  for (const PlainWord& row : kPlainWords) {
    if (sameWord(verb, row.word)) {
      // Plain commands must stand alone: "stop now" is refused.
      if (count != 1) {
        return refuse("too many words");
      }
      RemoteCommand c;
      c.verb = row.verb;
      return accept(c);
    }
  }
  if (sameWord(verb, "move")) {
    return parseMove(words, count);
  }
  if (sameWord(verb, "auth")) {
    // The token is kept as written; only the keyword auth is folded.
    if (count != 2 || !printableToken(words[1])) {
      return refuse("auth needs one token");
    }
    RemoteCommand c;
    c.verb = RemoteVerb::Auth;
    c.token = words[1];
    return accept(c);
  }
  if (sameWord(verb, "lens")) {
    const bool stop = count == 2 && sameWord(words[1], "stop");
    if (!stop && !(count == 2 && sameWord(words[1], "release"))) {
      return refuse("lens takes stop or release");
    }
    RemoteCommand c;
    c.verb = stop ? RemoteVerb::LensStop : RemoteVerb::LensRelease;
    return accept(c);
  }
  if (sameWord(verb, "zoom") || sameWord(verb, "focus")) {
    if (count != 2) {
      return refuse(sameWord(verb, "zoom") ? "zoom takes tele or wide" : "focus takes far or near");
    }
    for (const LensWord& row : kLensWords) {
      // A row must match both verb and word, so "zoom far" falls through to the refusal.
      if (sameWord(verb, row.verb) && sameWord(words[1], row.word)) {
        RemoteCommand c;
        c.verb = RemoteVerb::Lens;
        c.lens = row.command;
        return accept(c);
      }
    }
    return refuse(sameWord(verb, "zoom") ? "zoom takes tele or wide" : "focus takes far or near");
  }
  if (sameWord(verb, "camera")) {
    // Camera 0 is refused; only 1 to 255 is taken.
    const auto n = count == 2 ? number(words[1], 1, 255) : std::nullopt;
    if (!n) {
      return refuse("camera needs a number 1 to 255");
    }
    RemoteCommand c;
    c.verb = RemoteVerb::Camera;
    c.number = *n;
    return accept(c);
  }
  if (sameWord(verb, "protocol")) {
    const auto index = count == 2 ? protocolIndexNamed(words[1]) : std::nullopt;
    if (!index) {
      return refuse("protocol needs Pelco-D, Pelco-P, B01 or SL");
    }
    RemoteCommand c;
    c.verb = RemoteVerb::Protocol;
    // The list's index is stored, not the name.
    c.number = *index;
    return accept(c);
  }
  if (sameWord(verb, "baud")) {
    // The rate itself is stored; baudIndexOf only checks that it is in the list. "0300" has four
    // digits but is refused as 300.
    const auto rate = count == 2 && words[1].size() == 4 ? number4(words[1]) : std::nullopt;
    if (!rate || !baudIndexOf(*rate)) {
      return refuse("baud needs 1200, 2400, 4800 or 9600");
    }
    RemoteCommand c;
    c.verb = RemoteVerb::Baud;
    c.number = *rate;
    return accept(c);
  }
  return refuse("unknown command");
}
