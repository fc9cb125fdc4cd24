/*
 * Watches each frame the owner of motion writes to learn what the selected camera is doing, and
 * decides from that when its own position questions go out on the same line. write() passes a
 * frame to the line, tells the reader of it as a possible echo, then look() updates the moving
 * axes, the time of the next round and any expected general response. tick() and poll() close
 * windows that are due, follow the selection and then send at most one question through pump() and
 * send(); heard() closes the window on the matching answer. Shared across calls are the
 * outstanding question, the round's wanted axes and start time, misses per address and the waiting
 * ask() callbacks.
 */
#include "command/PositionScheduler.h"

#include <algorithm>
#include <utility>

#include "command/Protocol.h"

namespace {

constexpr std::uint8_t kSyncD = 0xFF;
constexpr std::uint8_t kSyncP = 0xA0;
// Byte 3 (D command 2, P data 2): pan right/left, tilt up/down, zoom tele/wide; bit 0 marks the
// extended commands (presets, go-to).
constexpr std::uint8_t kPanBits = 0x06;
constexpr std::uint8_t kTiltBits = 0x18;
constexpr std::uint8_t kZoomBits = 0x60;
constexpr std::uint8_t kExtended = 0x01;

// Only Pelco D and Pelco P targets can be asked: a camera on any other protocol is never askable,
// and ask() reports false for it at once.
bool framedProtocol(int protocol) {
  return protocol == static_cast<int>(Protocol::PelcoD) ||
         protocol == static_cast<int>(Protocol::PelcoP);
}

bool any(const std::array<bool, 3>& axes) {
  return std::find(axes.begin(), axes.end(), true) != axes.end();
}

// Gives the axis whose go-to code in kPositionCodes equals command 2, and only when command 1 is
// zero; any other pair is not a go-to.
std::optional<PositionAxis> goToAxis(std::uint8_t c1, std::uint8_t c2) {
  if (c1 != 0) {
    return std::nullopt;
  }
  for (const PositionCodes& codes : kPositionCodes) {
    if (codes.goTo == c2) {
      return codes.axis;
    }
  }
  return std::nullopt;
}

}  // namespace

void PositionScheduler::setLine(int baudRate, int bitsPerByte, bool network) {
  // Clamped to at least 1 so the division in answerWindow() can never be by zero.
  baudRate_ = std::max(baudRate, 1);
  bitsPerByte_ = bitsPerByte;
  network_ = network;
  reader_.setCharTime(PositionReader::charTimeOf(baudRate_, bitsPerByte_));
}

std::chrono::milliseconds PositionScheduler::answerWindow(PositionMode mode) const {
  const long long length = mode == PositionMode::PelcoDInP ? 8 : 7;
  const long long bits = length * bitsPerByte_;
  // Wire time is rounded up to whole milliseconds: at 9600 baud and 10 bits per byte, a 7-byte
  // answer is 70 bits, (70000 + 9599) / 9600 = 8 ms, plus 100 ms serial slack gives 108 ms.
  const std::chrono::milliseconds wire((bits * 1000 + baudRate_ - 1) / baudRate_);
  return wire + (network_ ? options_.networkSlack : options_.serialSlack);
}

bool PositionScheduler::write(std::span<const std::uint8_t> bytes) {
  // The reader is told only of bytes that really went out, so a failed write is never taken for an
  // echo; look() runs either way.
  const bool written = line_.write(bytes);
  const Clock::time_point at = now();
  if (written) {
    reader_.wrote(bytes, at);
  }
  look(bytes, at);
  return written;
}

void PositionScheduler::look(std::span<const std::uint8_t> bytes, Clock::time_point at) {
  const bool d = bytes.size() == kPelcoDFrameLength && bytes[0] == kSyncD;
  const bool p = bytes.size() == kPelcoPFrameLength && bytes[0] == kSyncP;
  if (!d && !p) {
    return;
  }
  const std::uint8_t c1 = bytes[2];
  const std::uint8_t c2 = bytes[3];
  // A stop has both command bytes and both data bytes zero; it is kept for sending again only
  // while a question is out, because the answer may have collided with it.
  const bool stop = c1 == 0 && c2 == 0 && bytes[4] == 0 && bytes[5] == 0;
  if (stop && out_) {
    PositionFrame again;
    std::copy(bytes.begin(), bytes.end(), again.bytes.begin());
    again.size = bytes.size();
    stopAgain_ = again;
  } else if (!stop) {
    // A frame since the stop is the camera's latest word: the stop is not sent again over it.
    stopAgain_.reset();
  }
  // Runs first, so a change of selection resets what was learned before this frame is judged
  // against seen_.
  followSelection(at);
  // Pelco D addresses count from 1 and P from 0, so both become the list index: D address 1 and P
  // address 0 are both index 0.
  const int address = d ? bytes[1] - 1 : bytes[1];
  const bool goTo = goToAxis(c1, c2).has_value();
  // lastWasGoTo_ follows every frame, even another camera's, so any frame between two go-to frames
  // starts a new set of moving axes.
  const bool continuing = goTo && lastWasGoTo_;
  lastWasGoTo_ = goTo;
  if (!seen_ || address != seen_->target.address) {
    return;  // another camera's frame (the stop of the one selected before)
  }
  if (const auto axis = goToAxis(c1, c2)) {
    // The go-to frames of one move come one after another: their axes move together.
    if (!continuing) {
      movingAxes_ = {};
    }
    movingAxes_[static_cast<std::size_t>(*axis)] = true;
    wasMoving_ = true;
    roundAt_.reset();
    // A general response is expected only for a D frame to a camera answering in plain Pelco D;
    // bytes[6] is that frame's checksum, which the reply's sum may include.
    if (d && seen_->mode == PositionMode::PelcoD) {
      reader_.expectAcknowledge(bytes[1], bytes[6]);
      ackUntil_ = at + answerWindow(seen_->mode);
    }
  } else if (stop || (c2 & kExtended) != 0) {
    // Stopped, or sent to a preset: where it ends up is read once it has settled.
    movingAxes_ = {};
    wasMoving_ = false;
    roundAt_ = at + options_.settle;
  } else {
    // Only a frame with a direction bit set changes the state; a frame with none of these bits
    // leaves the moving axes as they were.
    const Axes axes{(c2 & kPanBits) != 0, (c2 & kTiltBits) != 0, (c2 & kZoomBits) != 0};
    if (any(axes)) {
      movingAxes_ = axes;
      wasMoving_ = true;
      roundAt_.reset();
    }
  }
}

void PositionScheduler::followSelection(Clock::time_point at) {
  const Selected s = selected();
  // Nothing changes while the same camera stays selected in the same mode; otherwise all state
  // about the previous camera is dropped and, unless the mode is Off, a round is due `settle`
  // later.
  if (seen_ && seen_->target == s.target && seen_->mode == s.mode) {
    return;
  }
  const std::optional<Selected> before = seen_;
  seen_ = s;
  movingAxes_ = {};
  wasMoving_ = false;
  wanted_ = {};
  roundOn_ = false;
  roundAt_.reset();
  if (s.mode != PositionMode::Off) {
    roundAt_ = at + options_.settle;
  }
  // A question already out stays to its window; only the pending ask() callbacks of the previous
  // address finish, with false.
  if (before && before->target.address != s.target.address) {
    finishAsking(before->target.address, false);
  }
}

std::optional<PositionScheduler::Selected> PositionScheduler::askable() const {
  if (!seen_ || seen_->mode == PositionMode::Off || !framedProtocol(seen_->target.protocol) ||
      noAnswer(seen_->target.address)) {
    return std::nullopt;
  }
  return seen_;
}

std::optional<PositionAxis> PositionScheduler::nextOf(const Axes& axes) const {
  // Starts one after lastAsked_ and wraps, so with all three wanted the round goes pan, tilt, zoom
  // and back to pan.
  for (int i = 1; i <= 3; ++i) {
    const auto axis = static_cast<std::size_t>((static_cast<int>(lastAsked_) + i) % 3);
    if (axes[axis]) {
      return static_cast<PositionAxis>(axis);
    }
  }
  return std::nullopt;
}

void PositionScheduler::send(const Selected& camera, PositionAxis axis, Clock::time_point at) {
  // The axis leaves the round even when nothing is sent, so a failing line does not retry that
  // axis again and again in the same round.
  wanted_[static_cast<std::size_t>(axis)] = false;
  const PositionFrame question = positionQuestion(camera.mode, camera.target.address, axis);
  if (question.size == 0 || !line_.write(question.span())) {
    return;
  }
  lastAsked_ = axis;
  // The reader learns of the echo and the question before any reply can be fed; out_ keeps the
  // deadline at which expire() counts a miss.
  reader_.wrote(question.span(), at);
  reader_.asked({camera.mode, wireAddress(camera.mode, camera.target.address), axis});
  out_ = Out{camera.target.address, camera.mode, axis, at + answerWindow(camera.mode)};
  if (asked_) {
    asked_(camera.target.address, axis);
  }
}

void PositionScheduler::expire(Clock::time_point at) {
  // The expected general response lapses at its own deadline, whether or not a question is out.
  if (ackUntil_ && at >= *ackUntil_) {
    reader_.noAcknowledge();
    ackUntil_.reset();
  }
  if (!out_ || at < out_->deadline) {
    return;
  }
  const int address = out_->address;
  out_.reset();
  reader_.noQuestion();
  // Counts windows closed in a row without an answer, since heard() sets the count back to 0; the
  // third makes the camera NoAnswer.
  if (++misses_[address] >= kMissesForNoAnswer) {
    setNoAnswer(address, true);
  }
  // The repeated stop goes before the callbacks, because a callback that calls ask() would
  // otherwise put its question on the line ahead of the stop.
  windowClosed();
  finishAsking(address, false);
}

void PositionScheduler::windowClosed() {
  if (stopAgain_) {
    // Taken and cleared before writing, so the stop is repeated at most once even if the write
    // fails.
    const PositionFrame stop = *stopAgain_;
    stopAgain_.reset();
    if (line_.write(stop.span())) {
      reader_.wrote(stop.span(), now());
    }
  }
}

void PositionScheduler::pump(Clock::time_point at) {
  if (out_) {
    return;
  }
  const std::optional<Selected> camera = askable();
  if (!camera) {
    return;
  }
  // While the camera moves, the ticks ask.
  if (moving() && any(movingAxes_)) {
    return;
  }
  if (roundAt_ && at >= *roundAt_) {
    startRound();
  }
  if (const auto axis = nextOf(wanted_)) {
    send(*camera, *axis, at);
  } else if (roundOn_) {
    roundOn_ = false;
    if (options_.interval.count() > 0) {
      roundAt_ = at + options_.interval;
    }
  }
}

void PositionScheduler::tick() {
  const Clock::time_point at = now();
  // Expiring first frees the line when a window has closed, so this tick can ask.
  expire(at);
  followSelection(at);
  if (moving() && any(movingAxes_)) {
    if (const auto camera = askable(); camera && !out_) {
      // Axes still wanted from a round go before the moving axes; nextOf(movingAxes_) finds one
      // because any(movingAxes_) holds here.
      const auto axis = any(wanted_) ? nextOf(wanted_) : nextOf(movingAxes_);
      send(*camera, *axis, at);
    }
    return;
  }
  // The owner reports no motion while axes were marked moving: the camera stopped by itself, so a
  // round follows `settle` later.
  if (wasMoving_) {
    // It stopped without a frame of ours (a go-to that arrived).
    wasMoving_ = false;
    movingAxes_ = {};
    roundAt_ = at + options_.settle;
  }
  pump(at);
}

void PositionScheduler::poll() {
  const Clock::time_point at = now();
  expire(at);
  followSelection(at);
  pump(at);
}

std::optional<PositionScheduler::Clock::time_point> PositionScheduler::nextDue() const {
  std::optional<Clock::time_point> due;
  const auto earliest = [&](const std::optional<Clock::time_point>& t) {
    if (t && (!due || *t < *due)) {
      due = t;
    }
  };
  // The round time counts only when pump() could act on it; with nothing due the result is empty.
  if (out_) {
    earliest(out_->deadline);
  } else if (askable() && !(moving() && any(movingAxes_))) {
    earliest(roundAt_);
  }
  earliest(ackUntil_);
  return due;
}

void PositionScheduler::heard(int addressIndex, PositionMode framing, PositionAxis axis,
                              bool answersQuestion) {
  // Only the reply to the exact question out (address, framing and axis) closes the window; any
  // other report is ignored.
  if (!answersQuestion || !out_ || out_->address != addressIndex || out_->mode != framing ||
      out_->axis != axis) {
    return;
  }
  out_.reset();
  misses_[addressIndex] = 0;
  windowClosed();
  std::vector<Asking> done;
  // An ask() is done once pan, tilt and zoom have each answered; callbacks run after asking_ is
  // updated, so one that calls ask() sees a consistent list.
  for (auto it = asking_.begin(); it != asking_.end();) {
    if (it->address == addressIndex) {
      it->got[static_cast<std::size_t>(axis)] = true;
      if (it->got == Axes{true, true, true}) {
        done.push_back(std::move(*it));
        it = asking_.erase(it);
        continue;
      }
    }
    ++it;
  }
  for (Asking& a : done) {
    a.done(true);
  }
  // The next wanted axis goes at once instead of waiting for the next poll().
  pump(now());
}

void PositionScheduler::ask(std::function<void(bool answered)> done) {
  const Clock::time_point at = now();
  followSelection(at);
  const Selected s = *seen_;
  if (!framedProtocol(s.target.protocol) ||
      positionQuestion(s.mode, s.target.address, PositionAxis::Pan).size == 0) {
    if (done) {
      done(false);
    }
    return;
  }
  // Clears the miss count and NoAnswer, so askable() lets the camera be asked again.
  misses_[s.target.address] = 0;
  setNoAnswer(s.target.address, false);
  if (done) {
    asking_.push_back(Asking{s.target.address, {}, std::move(done)});
  }
  startRound();
  pump(at);
}

void PositionScheduler::startRound() {
  wanted_ = {true, true, true};
  roundAt_.reset();
  roundOn_ = true;
  // Zoom as the last asked makes nextOf() start the round at pan.
  lastAsked_ = PositionAxis::Zoom;  // a round reads pan, tilt, zoom in that order
}

void PositionScheduler::finishAsking(int address, bool answered) {
  std::vector<Asking> done;
  for (auto it = asking_.begin(); it != asking_.end();) {
    if (it->address == address) {
      // Callbacks are moved out first and run afterwards, so a callback that changes asking_ does
      // not disturb the loop.
      done.push_back(std::move(*it));
      it = asking_.erase(it);
    } else {
      ++it;
    }
  }
  for (Asking& a : done) {
    a.done(answered);
  }
}

void PositionScheduler::lineChanging() {
  // The dropped question counts as no miss, and the stop copy and the expected response are
  // cleared with it, since they belong to the line that is going.
  if (out_) {
    const int address = out_->address;
    out_.reset();
    reader_.noQuestion();
    finishAsking(address, false);
  }
  stopAgain_.reset();
  reader_.noAcknowledge();
  ackUntil_.reset();
}

void PositionScheduler::lineBack() {
  misses_.clear();
  // The set is emptied before the callbacks run, so noAnswer() already returns false inside them.
  const std::set<int> cleared = std::exchange(noAnswer_, {});
  if (noAnswerChanged_) {
    for (const int address : cleared) {
      noAnswerChanged_(address);
    }
  }
  if (seen_ && seen_->mode != PositionMode::Off) {
    roundAt_ = now() + options_.settle;
  }
}

void PositionScheduler::setNoAnswer(int address, bool on) {
  // The callback runs only on a real change: inserting an address already present or erasing an
  // absent one stays silent.
  const bool changed = on ? noAnswer_.insert(address).second : noAnswer_.erase(address) > 0;
  if (changed && noAnswerChanged_) {
    noAnswerChanged_(address);
  }
}
