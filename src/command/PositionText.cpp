/*
 * Builds the one-line position text: pan, tilt and zoom are each converted from the camera's raw
 * value with the setup, formatted, and followed by their age, with a dash for a value never
 * received.
 */
#include "command/PositionText.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

std::string printed(const char* format, double value) {
  std::array<char, 48> text{};
  // snprintf cuts any longer text at 47 characters and always ends it with a null.
  std::snprintf(text.data(), text.size(), format, value);
  return text.data();
}

std::string age(const AxisValue& value, Clock::time_point now, std::chrono::milliseconds window) {
  const auto old = std::chrono::duration_cast<std::chrono::milliseconds>(now - value.at);
  // A value stamped after `now` shows as 0.0 s; it is marked stale once older than twice the
  // window, so with a 108 ms window, from 217 ms on.
  const double seconds = static_cast<double>(std::max<long long>(0, old.count())) / 1000.0;
  const std::string when = printed("%.1f s", seconds);
  return old > 2 * window ? " (stale, " + when + ")" : " (" + when + ")";
}

std::string tiltWords(double up) {
  const double size = std::abs(up);
  std::string degrees = printed("%.2f\u00B0", size);
  // A tilt that rounds to zero gets no direction, so -0.001 shows as "0.00°", not "0.00° down".
  if (degrees == "0.00\u00B0") {
    return degrees;
  }
  return degrees + (up > 0 ? " up" : " down");
}

}  // namespace

std::string positionText(const PositionView& view, Clock::time_point now,
                         std::chrono::milliseconds answerWindow) {
  if (view.state == PositionState::Off) {
    return {};
  }
  const auto one = [&](const char* label, const std::optional<AxisValue>& value,
                       const std::string& shown) {
    return std::string(label) + (value ? shown + age(*value, now, answerWindow) : "\u2014");
  };
  std::string pan;
  if (view.pan) {
    pan = printed("%.2f\u00B0", panDegrees(view.pan->raw, view.setup));
    // A pan just under 360, such as 359.996, prints as "360.00°" and is shown as the same
    // direction, 0.00°.
    if (pan.rfind("360.00", 0) == 0) {
      pan = "0.00\u00B0";
    }
  }
  const std::string tilt = view.tilt ? tiltWords(tiltDegrees(view.tilt->raw, view.setup)) : "";
  const std::string zoom = view.zoom ? printed("%.1f %%", zoomPercent(view.zoom->raw)) : "";
  std::string out = view.state == PositionState::NoAnswer ? "no answer \u00B7 " : "";
  out += one("pan ", view.pan, pan) + " \u00B7 " + one("tilt ", view.tilt, tilt) + " \u00B7 " +
         one("zoom ", view.zoom, zoom);
  return out;
}
