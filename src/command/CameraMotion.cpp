#include "command/CameraMotion.h"

#include "convert/StrToInt.h"

CameraTarget CameraMotion::selected() const {
  return commands_.selected();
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

void CameraMotion::sendStop() {
  // A stop ends a zoom or focus too, and those are not repeated: only a pan/tilt hold goes on.
  lensHolder_.reset();
  if (owed_) {
    stopOwed();
    return;
  }
  // Nothing known to be moving: the stop goes to the camera selected, as a release always did.
  commands_.Sendstop();
}

void CameraMotion::sendMove(const DirectionRow& row, AxisSpeeds speeds) {
  const CameraTarget target = selected();
  settleFor(target);
  if (commands_.SendMove(row.direction, speeds, target)) {
    owed_ = target;
  }
}

void CameraMotion::SendPreset(PresetAction action) {
  // The box is read first: a box without an integer changes nothing.
  const std::uint8_t number = commands_.presetNumber();
  settleFor(selected());
  commands_.SendPreset(action, number);
}

void CameraMotion::SendPreset(PresetAction action, std::uint8_t number) {
  settleFor(selected());
  commands_.SendPreset(action, number);
}

void CameraMotion::CallPreset(std::uint8_t number) {
  settleFor(selected());
  commands_.CallPreset(number);
}

void CameraMotion::SendAuto() {
  settleFor(selected());
  commands_.SendAuto();
}

void CameraMotion::Sendopen() {
  StartLens(MoveInput::Mouse, LensCommand::Open);
  lensHolder_.reset();
}

void CameraMotion::Sendclose() {
  StartLens(MoveInput::Mouse, LensCommand::Close);
  lensHolder_.reset();
}

void CameraMotion::Press(MoveInput input, Direction direction) {
  if (directionRow(direction) == nullptr) {
    return;
  }
  // A press comes only after a release: a capped input may move again.
  if (capped_ == input) {
    capped_.reset();
  }
  record_.HeldDirection = static_cast<std::uint8_t>(direction);
  holder_ = input;
  holdSpeeds_.reset();
  holdSince_ = now();
}

void CameraMotion::Drive(MoveInput input, Direction direction, AxisSpeeds speeds) {
  const DirectionRow* row = directionRow(direction);
  if (capped_ == input || row == nullptr) {
    return;
  }
  // A change of direction or speed by the input that holds the move is the same hold going on.
  if (!(IsHolding() && holder_ == input)) {
    holdSince_ = now();
  }
  record_.HeldDirection = static_cast<std::uint8_t>(direction);
  holder_ = input;
  holdSpeeds_ = speeds;
  sendMove(*row, speeds);
}

void CameraMotion::endHold() {
  record_.HeldDirection = 0;
  holdSpeeds_.reset();
}

void CameraMotion::Release(MoveInput input) {
  if (capped_ == input) {
    // The capped move was stopped already; its release starts nothing and sends nothing more.
    capped_.reset();
    if (!IsHolding()) {
      return;
    }
  }
  endHold();
  sendStop();
}

void CameraMotion::StartLens(MoveInput input, LensCommand command) {
  const CameraTarget target = selected();
  settleFor(target);
  if (commands_.SendLensTo(command, target)) {
    owed_ = target;
  }
  lensHolder_ = input;
}

void CameraMotion::EndLens(MoveInput /*input*/) {
  // A stop from any input ends the zoom or focus, and leaves a held move to its next tick.
  lensHolder_.reset();
  sendStop();
}

void CameraMotion::Sendstop() {
  sendStop();
}

bool CameraMotion::Holds(MoveInput input) const {
  return (IsHolding() && holder_ == input) || lensHolder_ == input;
}

void CameraMotion::EndInput(MoveInput input) {
  if (capped_ == input) {
    capped_.reset();
  }
  if (!Holds(input)) {
    return;
  }
  if (IsHolding() && holder_ == input) {
    endHold();
  }
  if (lensHolder_ == input) {
    lensHolder_.reset();
  }
  sendStop();
}

void CameraMotion::EndAll() {
  capped_.reset();
  const bool anything = IsHolding() || lensHolder_.has_value() || owed_.has_value();
  endHold();
  lensHolder_.reset();
  if (anything) {
    sendStop();
  }
}

void CameraMotion::TargetChanged() {
  settleFor(selected());
}

void CameraMotion::LineChanging() {
  stopOwed();
  // The old line's camera is out of reach once the line is gone, written or not.
  owed_.reset();
}

void CameraMotion::LineBack() {
  const bool held = IsHolding() || lensHolder_.has_value();
  if (owed_ && (!held || *owed_ != selected())) {
    stopOwed();
  } else if (!owed_ && !held) {
    // The camera may have been left moving by the loss.
    commands_.Sendstop();
  }
  // A hold on the camera it moved goes on at the next tick.
}

void CameraMotion::setMoveCap(std::chrono::milliseconds cap,
                              std::function<void(MoveInput)> capped) {
  cap_ = cap;
  cappedReport_ = std::move(capped);
}

void CameraMotion::Timer2Timer() {
  const DirectionRow* row = directionRow(HeldDirection());
  if (row == nullptr) {
    return;
  }
  if (cap_.count() > 0 && now() - holdSince_ >= cap_) {
    const MoveInput input = holder_;
    capped_ = input;
    endHold();
    sendStop();
    if (cappedReport_) {
      cappedReport_(input);
    }
    return;
  }
  if (holdSpeeds_) {
    sendMove(*row, *holdSpeeds_);
    return;
  }
  AxisSpeeds speeds;
  try {
    // A diagonal reads the box once for each axis, as an operator typing mid-hold expects
    // both to follow the box.
    if (row->pans) {
      speeds.pan = commands_.speedNumber();
    }
    if (row->tilts) {
      speeds.tilt = commands_.speedNumber();
    }
  } catch (const EConvertError&) {
    Release(holder_);
    throw;
  }
  sendMove(*row, speeds);
}
