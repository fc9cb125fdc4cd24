#include "command/CameraMotion.h"

#include <algorithm>

#include "command/Protocol.h"
#include "convert/StrToInt.h"

namespace {

bool framed(const CameraTarget& target) {
  const auto protocol = static_cast<Protocol>(target.protocol);
  return protocol == Protocol::PelcoD || protocol == Protocol::PelcoP;
}

}  // namespace

bool CameraMotion::WatchedSink::write(std::span<const std::uint8_t> bytes) {
  const bool written = sink_.write(bytes);
  refused_ = refused_ || !written;
  return written;
}

CameraTarget CameraMotion::selected() const {
  return commands_.selected();
}

MoveOutcome CameraMotion::finish(MoveOutcome done) {
  return line_.refusedSince() ? MoveOutcome::LinkDown : done;
}

void CameraMotion::settleFor(const CameraTarget& target) {
  if (owed_ && *owed_ != target) {
    stopOwed();
  }
}

void CameraMotion::stopOwed() {
  // Written or not, the owed camera is the one to stop: a line that is down keeps it owed.
  if (owed_ && commands_.SendStopTo(*owed_)) {
    owed_.reset();
  }
}

void CameraMotion::sentMotion(bool written, const CameraTarget& target) {
  // A frame the line refused may still have moved the camera (or go when the line is back):
  // a stop is owed either way, unless an older camera's stop is owed still.
  if (written || (framed(target) && !owed_)) {
    owed_ = target;
  }
}

MoveOutcome CameraMotion::sendStop() {
  // A stop ends a zoom or focus too, and those are not repeated: only a pan/tilt hold goes on.
  overtakeLens(std::nullopt);
  lens_.reset();
  if (owed_) {
    stopOwed();
  } else {
    // Nothing known to be moving: the stop goes to the camera selected, as a release always did.
    commands_.Sendstop();
  }
  return MoveOutcome::Sent;
}

bool CameraMotion::combines() const {
  // The mouse holds one button at a time: a lens hold and a move both its own keep the window's
  // frames.
  return IsHolding() && lens_.has_value() &&
         !(mover_.kind == MoveInput::Mouse && lens_->source.kind == MoveInput::Mouse);
}

AxisSpeeds CameraMotion::moveSpeeds(const DirectionRow& row) const {
  if (moveSpeeds_) {
    return *moveSpeeds_;
  }
  AxisSpeeds speeds;
  // A diagonal reads the box once for each axis, as an operator typing mid-hold expects both to
  // follow the box.
  if (row.pans) {
    speeds.pan = commands_.speedNumber();
  }
  if (row.tilts) {
    speeds.tilt = commands_.speedNumber();
  }
  return speeds;
}

MoveOutcome CameraMotion::sendMove(const DirectionRow& row, AxisSpeeds speeds) {
  const CameraTarget target = selected();
  settleFor(target);
  const bool written =
      combines() ? commands_.SendMoveWithLens(row.direction, speeds, lens_->command, target)
                 : commands_.SendMove(row.direction, speeds, target);
  sentMotion(written, target);
  return written ? MoveOutcome::Sent : MoveOutcome::Held;
}

MoveOutcome CameraMotion::sendLens() {
  const CameraTarget target = selected();
  settleFor(target);
  const bool written = commands_.SendLensTo(lens_->command, target);
  sentMotion(written, target);
  return written ? MoveOutcome::Sent : MoveOutcome::Held;
}

MoveOutcome CameraMotion::sendHeld() {
  if (const DirectionRow* row = directionRow(HeldDirection())) {
    try {
      return sendMove(*row, moveSpeeds(*row));
    } catch (const EConvertError&) {
      // No speed for the move: its tick deals with the box; a lens hold goes alone meanwhile.
      return lens_ ? sendLens() : sendStop();
    }
  }
  if (lens_) {
    return sendLens();
  }
  return sendStop();
}

MoveOutcome CameraMotion::sendAfterEnding(bool together) {
  // A hold that went out with the one that ended goes on alone; else the release's stop.
  if (together) {
    sendHeld();
  } else {
    sendStop();
  }
  // Nothing was refused (finish says when the line refused the frame).
  return MoveOutcome::Sent;
}

std::optional<MoveOutcome> CameraMotion::refusal(MoveSource source, Hold hold) const {
  const auto it = std::find_if(refused_.begin(), refused_.end(), [&](const Refusal& r) {
    return r.source == source && r.hold == hold;
  });
  return it == refused_.end() ? std::nullopt : std::optional(it->why);
}

void CameraMotion::refuse(MoveSource source, Hold hold, MoveOutcome why) {
  letGo(source, hold);
  refused_.push_back(Refusal{source, hold, why});
}

std::optional<MoveOutcome> CameraMotion::letGo(MoveSource source, Hold hold) {
  const std::optional<MoveOutcome> was = refusal(source, hold);
  std::erase_if(refused_, [&](const Refusal& r) { return r.source == source && r.hold == hold; });
  return was;
}

void CameraMotion::overtakeMove(std::optional<MoveSource> by) {
  if (IsHolding() && mover_ != by) {
    refuse(mover_, Hold::Move, MoveOutcome::Overtaken);
  }
}

void CameraMotion::overtakeLens(std::optional<MoveSource> by) {
  if (lens_ && lens_->source != by) {
    refuse(lens_->source, Hold::Lens, MoveOutcome::Overtaken);
  }
}

void CameraMotion::endMove() {
  record_.HeldDirection = 0;
  moveSpeeds_.reset();
}

bool CameraMotion::endGoToWithStop() {
  if (!goTo_) {
    return false;
  }
  goTo_.reset();
  // The go-to went to the camera owed a stop: stopOwed sends it there (selected or not).
  if (owed_) {
    stopOwed();
  } else {
    commands_.Sendstop();
  }
  return true;
}

MoveOutcome CameraMotion::GoTo(MoveSource source, std::span<const AxisGoal> goals) {
  const CameraTarget target = selected();
  letGo(source, Hold::Move);
  letGo(source, Hold::Lens);
  overtakeMove(source);
  overtakeLens(source);
  endMove();
  lens_.reset();
  goTo_.reset();
  // A camera moving (or going to) is stopped first, this one or the one that moved.
  stopOwed();
  if (!framed(target)) {
    return finish(MoveOutcome::Held);
  }
  bool written = true;
  for (const AxisGoal& goal : goals) {
    const bool one = commands_.SendGoTo(goal, target);
    sentMotion(one, target);
    written = written && one;
  }
  goTo_ = GoToHold{source, target};
  return finish(written ? MoveOutcome::Sent : MoveOutcome::Held);
}

void CameraMotion::EndGoTo(MoveSource source, bool arrived) {
  if (!GoingTo(source)) {
    return;
  }
  if (arrived) {
    const CameraTarget target = goTo_->target;
    goTo_.reset();
    // The camera stopped where it was sent: nothing is owed to it.
    if (owed_ == target) {
      owed_.reset();
    }
  } else {
    endGoToWithStop();
  }
  line_.refusedSince();
}

MoveOutcome CameraMotion::SendPreset(PresetAction action) {
  // The box is read first: a box without an integer changes nothing.
  const std::uint8_t number = commands_.presetNumber();
  return SendPreset(action, number);
}

MoveOutcome CameraMotion::SendPreset(PresetAction action, std::uint8_t number) {
  endGoToWithStop();
  settleFor(selected());
  commands_.SendPreset(action, number);
  return finish(MoveOutcome::Sent);
}

MoveOutcome CameraMotion::CallPreset(std::uint8_t number) {
  return SendPreset(PresetAction::Call, number);
}

MoveOutcome CameraMotion::SendAuto() {
  endGoToWithStop();
  settleFor(selected());
  commands_.SendAuto();
  return finish(MoveOutcome::Sent);
}

MoveOutcome CameraMotion::sendIris(LensCommand command) {
  // The iris frame takes the place of a zoom or focus in the camera.
  endGoToWithStop();
  overtakeLens(MoveInput::Mouse);
  lens_.reset();
  const CameraTarget target = selected();
  settleFor(target);
  sentMotion(commands_.SendLensTo(command, target), target);
  return finish(MoveOutcome::Sent);
}

MoveOutcome CameraMotion::Sendopen() {
  return sendIris(LensCommand::Open);
}

MoveOutcome CameraMotion::Sendclose() {
  return sendIris(LensCommand::Close);
}

std::optional<MoveOutcome> CameraMotion::takeMove(MoveSource source, Direction direction) {
  if (directionRow(direction) == nullptr) {
    return MoveOutcome::Sent;
  }
  if (const auto refused = refusal(source, Hold::Move)) {
    return refused;
  }
  endGoToWithStop();
  // A change of direction or speed by the source that holds the move is the same hold going on.
  if (!HoldsMove(source)) {
    overtakeMove(source);
    moveSince_ = now();
  }
  record_.HeldDirection = static_cast<std::uint8_t>(direction);
  mover_ = source;
  return std::nullopt;
}

MoveOutcome CameraMotion::Press(MoveSource source, Direction direction) {
  if (const auto refused = takeMove(source, direction)) {
    return *refused;
  }
  moveSpeeds_.reset();
  return MoveOutcome::Held;
}

MoveOutcome CameraMotion::Drive(MoveSource source, Direction direction, AxisSpeeds speeds) {
  if (const auto refused = takeMove(source, direction)) {
    return *refused;
  }
  moveSpeeds_ = speeds;
  return finish(sendMove(*directionRow(direction), speeds));
}

MoveOutcome CameraMotion::Release(MoveSource source) {
  letGo(source, Hold::Move);
  if (GoingTo(source)) {
    endGoToWithStop();
    return finish(MoveOutcome::Sent);
  }
  if (!HoldsMove(source)) {
    // Overtaken, capped or stopped already: the move is another's, or over.
    return MoveOutcome::Sent;
  }
  const bool together = combines();
  endMove();
  return finish(sendAfterEnding(together));
}

MoveOutcome CameraMotion::StopMove(MoveSource source) {
  if (endGoToWithStop()) {
    letGo(source, Hold::Move);
    return finish(MoveOutcome::Sent);
  }
  if (letGo(source, Hold::Move) == MoveOutcome::Capped && !IsHolding()) {
    // The capped move was stopped already; its release starts nothing and sends nothing more.
    return MoveOutcome::Sent;
  }
  const bool together = combines();
  overtakeMove(source);
  endMove();
  return finish(sendAfterEnding(together));
}

MoveOutcome CameraMotion::StartLens(MoveSource source, LensCommand command) {
  if (const auto refused = refusal(source, Hold::Lens)) {
    return *refused;
  }
  endGoToWithStop();
  Clock::time_point since = now();
  if (HoldsLens(source)) {
    since = lens_->since;
  } else {
    overtakeLens(source);
  }
  lens_ = LensHold{source, command, since};
  if (combines()) {
    return finish(sendHeld());
  }
  return finish(sendLens());
}

MoveOutcome CameraMotion::EndLens(MoveSource source) {
  letGo(source, Hold::Lens);
  if (GoingTo(source)) {
    endGoToWithStop();
    return finish(MoveOutcome::Sent);
  }
  if (!HoldsLens(source)) {
    return MoveOutcome::Sent;
  }
  const bool together = combines();
  lens_.reset();
  return finish(sendAfterEnding(together));
}

MoveOutcome CameraMotion::StopLens(MoveSource source) {
  if (endGoToWithStop()) {
    letGo(source, Hold::Lens);
    return finish(MoveOutcome::Sent);
  }
  if (letGo(source, Hold::Lens) == MoveOutcome::Capped && !lens_) {
    return MoveOutcome::Sent;
  }
  // A stop from any source ends the zoom or focus, and leaves a move the mouse holds to its
  // next tick.
  const bool together = combines();
  overtakeLens(source);
  lens_.reset();
  return finish(sendAfterEnding(together));
}

MoveOutcome CameraMotion::Sendstop() {
  goTo_.reset();
  overtakeMove(std::nullopt);
  overtakeLens(std::nullopt);
  endMove();
  return finish(sendStop());
}

void CameraMotion::EndInput(MoveSource source) {
  letGo(source, Hold::Move);
  letGo(source, Hold::Lens);
  if (GoingTo(source)) {
    endGoToWithStop();
    line_.refusedSince();
    return;
  }
  if (!Holds(source)) {
    return;
  }
  const bool together = combines();
  if (HoldsMove(source)) {
    endMove();
  }
  if (HoldsLens(source)) {
    lens_.reset();
  }
  sendAfterEnding(together);
  line_.refusedSince();
}

void CameraMotion::EndAll() {
  refused_.clear();
  const bool anything = IsHolding() || lens_.has_value() || owed_.has_value() || goTo_.has_value();
  endMove();
  lens_.reset();
  goTo_.reset();
  if (anything) {
    sendStop();
  }
  line_.refusedSince();
}

void CameraMotion::TargetChanged() {
  if (goTo_ && goTo_->target != selected()) {
    endGoToWithStop();
  }
  settleFor(selected());
  line_.refusedSince();
}

void CameraMotion::LineChanging() {
  goTo_.reset();
  stopOwed();
  // The old line's camera is out of reach once the line is gone, written or not.
  owed_.reset();
  line_.refusedSince();
}

void CameraMotion::LineBack() {
  // A go-to is not taken up again on a line that was lost: the camera gets its stop.
  goTo_.reset();
  const bool held = IsHolding() || lens_.has_value();
  if (owed_ && (!held || *owed_ != selected())) {
    stopOwed();
  } else if (!owed_ && !held) {
    // The camera may have been left moving by the loss.
    commands_.Sendstop();
  }
  // A hold on the camera it moved goes on at the next tick.
  line_.refusedSince();
}

void CameraMotion::setMoveCap(std::chrono::milliseconds cap,
                              std::function<void(MoveSource)> capped) {
  cap_ = cap;
  cappedReport_ = std::move(capped);
}

bool CameraMotion::capHolds() {
  if (cap_.count() <= 0) {
    return false;
  }
  const Clock::time_point at = now();
  std::vector<MoveSource> capped;
  const bool together = combines();
  if (IsHolding() && at - moveSince_ >= cap_) {
    capped.push_back(mover_);
    refuse(mover_, Hold::Move, MoveOutcome::Capped);
    endMove();
  }
  if (lens_ && at - lens_->since >= cap_) {
    if (std::find(capped.begin(), capped.end(), lens_->source) == capped.end()) {
      capped.push_back(lens_->source);
    }
    refuse(lens_->source, Hold::Lens, MoveOutcome::Capped);
    lens_.reset();
  }
  if (capped.empty()) {
    return false;
  }
  sendAfterEnding(together);
  line_.refusedSince();
  if (cappedReport_) {
    for (const MoveSource& source : capped) {
      cappedReport_(source);
    }
  }
  return true;
}

void CameraMotion::Timer2Timer() {
  if (capHolds()) {
    return;
  }
  const DirectionRow* row = directionRow(HeldDirection());
  if (row == nullptr) {
    return;
  }
  AxisSpeeds speeds;
  try {
    speeds = moveSpeeds(*row);
  } catch (const EConvertError&) {
    // The move that reads the box ends with its stop (a lens of another source goes on alone).
    const bool together = combines();
    endMove();
    sendAfterEnding(together);
    line_.refusedSince();
    throw;
  }
  sendMove(*row, speeds);
  line_.refusedSince();
}
