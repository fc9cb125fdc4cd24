#include "command/GoToTracker.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kFullTurn = 36000;  // pan and tilt: hundredths of a degree round the circle
constexpr double kZoomRange = 65535.0;

// Pan wraps at 360; tilt's answers (0..9000 down, 27000..35999 up) are one arc through 0 too.
double degreesApart(std::uint16_t a, std::uint16_t b) {
  const int d = std::abs(static_cast<int>(a) - static_cast<int>(b)) % kFullTurn;
  return std::min(d, kFullTurn - d) / 100.0;
}

double percentApart(std::uint16_t a, std::uint16_t b) {
  return std::abs(static_cast<int>(a) - static_cast<int>(b)) * 100.0 / kZoomRange;
}

}  // namespace

void GoToTracker::aim(PositionAxis axis, std::uint16_t raw) {
  axes_[slot(axis)].goal = raw;
}

GoToTracker::Verdict GoToTracker::heard(PositionAxis axis, std::uint16_t raw,
                                        Clock::time_point at) {
  if (at < start_) {
    return check(at);
  }
  Axis& a = axes_[slot(axis)];
  if (!a.said || *a.said != raw) {
    lastChange_ = at;
  }
  a.said = raw;
  lastHeard_ = at;
  return check(at);
}

bool GoToTracker::arrived() const {
  bool any = false;
  for (std::size_t i = 0; i < axes_.size(); ++i) {
    const Axis& a = axes_[i];
    if (!a.goal) {
      continue;
    }
    if (!a.said) {
      return false;
    }
    const double apart = i == slot(PositionAxis::Zoom) ? percentApart(*a.said, *a.goal)
                                                       : degreesApart(*a.said, *a.goal);
    if (apart > limits_.tolerance) {
      return false;
    }
    any = true;
  }
  return any;
}

GoToTracker::Verdict GoToTracker::check(Clock::time_point now) const {
  if (arrived()) {
    return Verdict::Arrived;
  }
  if (now - start_ >= limits_.timeout) {
    return Verdict::NotReached;
  }
  // Stillness is what the answers show, never silence: a camera may say nothing while it moves.
  if (lastChange_ && lastHeard_ - *lastChange_ >= limits_.still) {
    return Verdict::NotReached;
  }
  return Verdict::Going;
}
