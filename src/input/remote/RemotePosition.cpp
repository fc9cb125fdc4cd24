/*
 * Builds the position fields of the remote answer line: a state word, then pan, tilt and zoom at
 * fixed decimals, then the age of the oldest reading. stateWord gives the word, fixed formats a
 * number, and positionFields joins them, leaving a field's value empty when the view lacks it.
 */
#include "input/remote/RemotePosition.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

const char* stateWord(PositionState state) {
  switch (state) {
    case PositionState::Off:
      return "off";
    case PositionState::Unknown:
      return "unknown";
    case PositionState::Ok:
      return "ok";
    case PositionState::Stale:
      return "stale";
    case PositionState::NoAnswer:
      return "no-answer";
  }
  return "unknown";
}

// Prints with snprintf at the given precision; -0.004 at 2 decimals prints "-0.00", made only of
// '-', '0' and '.', so its minus is erased.
std::string fixed(double value, int decimals) {
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  std::string out(text.data());
  // -0.00 is the horizon too.
  if (out.find_first_not_of("-0.") == std::string::npos && out.front() == '-') {
    out.erase(0, 1);
  }
  return out;
}

}  // namespace

std::string positionFields(const PositionView& view, std::chrono::steady_clock::time_point now) {
  std::string out = std::string(" position=") + stateWord(view.state);
  out += " pan=";
  if (view.pan) {
    const std::string pan = fixed(panDegrees(view.pan->raw, view.setup), 2);
    // An offset with more decimals than the answer's may round up to a full turn.
    out += pan == "360.00" ? "0.00" : pan;
  }
  out += " tilt=";
  if (view.tilt) {
    out += fixed(tiltDegrees(view.tilt->raw, view.setup), 2);
  }
  out += " zoom=";
  if (view.zoom) {
    out += fixed(zoomPercent(view.zoom->raw), 1);
  }
  out += " position-age-ms=";
  std::optional<std::chrono::steady_clock::time_point> oldest;
  // Keeps the earliest time among the readings present: pan read 300 ms ago and zoom 40 ms ago
  // give an age of 300.
  for (const auto& value : {view.pan, view.tilt, view.zoom}) {
    if (value && (!oldest || value->at < *oldest)) {
      oldest = value->at;
    }
  }
  if (oldest) {
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - *oldest);
    // Clamped at 0 when a reading's time lies after `now`.
    out += std::to_string(std::max<long long>(0, age.count()));
  }
  return out;
}
