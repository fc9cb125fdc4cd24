#include "input/pad/StickPacer.h"

// Decides for each stick frame whether to send a move, wait or stop, by comparing it with the last
// move sent and when it went; sent must record every frame that goes out.
StickPacer::Step StickPacer::next(const Move& wanted, Clock::time_point now) const {
  if (wanted.direction == Direction::None) {
    return moving() ? Step::Stop : Step::Nothing;
  }
  if (wanted == last_) {
    return Step::Nothing;
  }
  return now < readyAt() ? Step::Wait : Step::Move;
}

StickPacer::Clock::time_point StickPacer::readyAt() const {
  // Before anything has been sent, the minimum time point makes every move ready at once.
  return lastAt_ ? *lastAt_ + kMinGap : Clock::time_point::min();
}

void StickPacer::sent(const Move& move, Clock::time_point now) {
  last_ = move;
  lastAt_ = now;
}
