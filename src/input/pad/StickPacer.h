#pragma once

#include <chrono>
#include <optional>

#include "command/CameraCommands.h"
#include "command/CommandSet.h"

// What the stick puts on the line, decided against what it last sent and when: a move at once
// when it differs from the stick's last frame, but never sooner than 50 ms after that frame
// (a sweeping stick would otherwise flood a 2400-baud line); a stop at once, always.
class StickPacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kMinGap{50};

  struct Move {
    Direction direction = Direction::None;  // None: the stick rests
    AxisSpeeds speeds;
    friend bool operator==(const Move&, const Move&) = default;
  };

  enum class Step { Nothing, Move, Stop, Wait };

  Step next(const Move& wanted, Clock::time_point now) const;
  // When a move that has to wait may go.
  Clock::time_point readyAt() const;
  // A frame of the stick went out (a stop: Direction::None).
  void sent(const Move& move, Clock::time_point now);
  // The stick has a move on the line that no stop has ended.
  bool moving() const { return last_.direction != Direction::None; }

 private:
  Move last_;
  std::optional<Clock::time_point> lastAt_;
};
