#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "command/CameraPosition.h"

// Whether an absolute move got where it was sent, judged only by what the camera says. Pure:
// fed the goals, the answers and the time; no clock of its own.
//
// - Arrived: every axis sent has answered since the start within the tolerance of its goal
//   (pan and tilt in degrees, the shorter way round; zoom in % of the range).
// - NotReached: the camera's answers stayed the same for `still` (a camera that takes go-to
//   frames and does nothing), or `timeout` passed since the start. Silence alone is not
//   stillness: a camera may say nothing while it moves, and then only the timeout applies.
class GoToTracker {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    double tolerance = 0.5;  // degrees for pan and tilt, % of the range for zoom
    std::chrono::milliseconds still{2000};
    std::chrono::milliseconds timeout{30000};
  };

  enum class Verdict : std::uint8_t { Going, Arrived, NotReached };

  GoToTracker(Clock::time_point start, Limits limits) : start_(start), limits_(limits) {}
  explicit GoToTracker(Clock::time_point start) : GoToTracker(start, Limits{}) {}

  // An axis the move was sent to, with its raw go-to value.
  void aim(PositionAxis axis, std::uint16_t raw);
  // What the camera said of `axis` at `at`; answers from before the start are ignored.
  Verdict heard(PositionAxis axis, std::uint16_t raw, Clock::time_point at);
  // The verdict at `now` with no new answer.
  Verdict check(Clock::time_point now) const;

 private:
  struct Axis {
    std::optional<std::uint16_t> goal;
    std::optional<std::uint16_t> said;  // since the start
  };
  static std::size_t slot(PositionAxis axis) { return static_cast<std::size_t>(axis); }
  bool arrived() const;

  Clock::time_point start_;
  Limits limits_;
  std::array<Axis, 3> axes_{};
  std::optional<Clock::time_point>
      lastChange_;  // the last answer that differed from the one before
  Clock::time_point lastHeard_{};
};
