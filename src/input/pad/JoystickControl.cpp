/*
 * Receives controller reports from the ControllerSource and turns them into CameraMotion calls
 * under MoveInput::Stick. Each report replaces state_; buttons and triggers are compared with
 * down_ to find presses and releases, and the left stick goes through steer, where StickPacer
 * decides whether a move, a stop or nothing is sent now. armed_ and stickArmed_ record which
 * controls have been seen at rest; disarm clears them whenever the window stops taking input, and
 * a control acts only while armed and live. steerAgain_ brings steer back to send a paced move, or
 * to read the speed box again while the stick stays out.
 */
#include "input/pad/JoystickControl.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

#include "convert/StrToInt.h"
#include "platform/Application.h"

namespace {

using Clock = StickPacer::Clock;

// PadButton values double as bit positions in the per-control bitsets.
std::size_t indexOf(PadButton button) {
  return static_cast<std::size_t>(button);
}

}  // namespace

JoystickControl::JoystickControl(QWidget& window, CameraMotion& motion, const PanelInputs& panel,
                                 PanelChoices& choices, std::unique_ptr<ControllerSource> source,
                                 const StickSettings& settings, const PadMap& buttons)
    : window_(window),
      motion_(motion),
      panel_(panel),
      choices_(choices),
      source_(std::move(source)),
      settings_(settings),
      buttons_(buttons) {
  // A precise single shot: each steer decides afresh whether and when it fires again, and its
  // timeout runs steer inside application::guard, as the controller callbacks do.
  steerAgain_.setSingleShot(true);
  steerAgain_.setTimerType(Qt::PreciseTimer);
  connect(&steerAgain_, &QTimer::timeout, this,
          [this] { application::guard([this] { steer(); }); });
  // The filter sees the window's Hide, Close and EnabledChange events so holds can be let go.
  window_.installEventFilter(this);
  // The listener is set last, so no report arrives before the members are ready; the destructor
  // clears it first, so none arrives while letting go.
  source_->setListener(this);
}

JoystickControl::~JoystickControl() {
  source_->setListener(nullptr);
  application::guard([this] { letGo(); });
}

bool JoystickControl::live() const {
  return window_.isEnabled() && window_.isVisible();
}

bool JoystickControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_) {
    // Hiding, closing or disabling all end what the controller holds; enabling does nothing here,
    // since a control still held stays disarmed until it rests.
    const bool lost = event->type() == QEvent::Hide || event->type() == QEvent::Close ||
                      (event->type() == QEvent::EnabledChange && !window_.isEnabled());
    if (lost) {
      // Before the window's own close handler, which closes the port.
      application::guard([this] { letGo(); });
    }
  }
  // The filter never keeps the event from the window.
  return QObject::eventFilter(watched, event);
}

void JoystickControl::controllerTaken(const PadState& now) {
  // A controller newly taken acts only from rest: what it shows now is not news.
  state_ = now;
  // down_ still holds the previous state when controlsDown reads it, so each trigger's test is
  // given whether it was down before.
  down_ = controlsDown(now);
  // Only controls at rest now are armed: a button held while plugging in does nothing until it is
  // released and pressed again.
  armed_ = ~down_;
  stickArmed_ = !stickOut();
  application::guard([this] { steer(); });
}

void JoystickControl::padChanged(const PadState& now) {
  state_ = now;
  const std::bitset<kPadButtonCount> down = controlsDown(now);
  for (const PadControlRow& row : kPadControls) {
    const auto i = static_cast<std::size_t>(row.button);
    // Only changes act; a control that stays down or up is skipped.
    if (down.test(i) == down_.test(i)) {
      continue;
    }
    down_.set(i, down.test(i));
    // A release always arms the control and is passed on; release itself sends a stop only for a
    // lens press that was sent.
    if (!down.test(i)) {
      armed_.set(i);
      application::guard([&] { release(row.button); });
    } else if (armed_.test(i) && live()) {
      application::guard([&] { press(row.button); });
    } else {
      armed_.reset(i);
    }
  }
  // The stick is looked at on every report, whatever changed.
  application::guard([this] { steer(); });
}

void JoystickControl::controllerLost() {
  // With state_ and down_ cleared first, the disarm in letGo finds nothing down and no stick out,
  // so every arm stays as it is until controllerTaken sets them afresh.
  state_ = PadState{};
  down_.reset();
  application::guard([this] { letGo(); });
}

bool JoystickControl::stickOut() const {
  return aimOf(state_.sticks.leftX, state_.sticks.leftY, settings_).direction != Direction::None;
}

std::bitset<kPadButtonCount> JoystickControl::controlsDown(const PadState& now) const {
  std::bitset<kPadButtonCount> down = now.buttons;
  const auto left = static_cast<std::size_t>(PadButton::LeftTrigger);
  const auto right = static_cast<std::size_t>(PadButton::RightTrigger);
  down.set(left, triggerHeld(now.sticks.leftTrigger, down_.test(left)));
  down.set(right, triggerHeld(now.sticks.rightTrigger, down_.test(right)));
  return down;
}

void JoystickControl::disarm() {
  armed_ &= ~down_;
  stickArmed_ = stickArmed_ && !stickOut();
}

void JoystickControl::steer() {
  const StickAim aim = aimOf(state_.sticks.leftX, state_.sticks.leftY, settings_);
  // A stick at rest arms itself at once; a stick out while the window cannot take it is disarmed,
  // so it must come back before it drives.
  if (aim.direction == Direction::None) {
    stickArmed_ = true;
  } else if (!live()) {
    stickArmed_ = false;
  }
  if (!live() || !stickArmed_) {
    return;
  }
  // With the stick at rest, wanted stays the empty move, which leaves the pacer to answer with a
  // stop or nothing.
  StickPacer::Move wanted;
  if (aim.direction != Direction::None) {
    int box = 0;
    try {
      // The speed box is read on each look and its value is handed with the aim to speedsOf.
      box = StrToInt(panel_.speedText());
      boxReported_ = false;
    } catch (const EConvertError& e) {
      // No maximum, no move: as a tick does for a held button, stop and say so, but once
      // for as long as the box stays wrong, not at every look.
      if (pacer_.moving()) {
        motion_.Release(MoveInput::Stick);
        pacer_.sent({}, Clock::now());
      }
      // The retry after kMinGap picks up a corrected box while the stick stays out; only the first
      // failure is rethrown, later ones return quietly.
      steerAgain_.start(StickPacer::kMinGap);
      if (!boxReported_) {
        boxReported_ = true;
        throw;
      }
      return;
    }
    wanted = StickPacer::Move{aim.direction, speedsOf(aim, box)};
  }

  const Clock::time_point now = Clock::now();
  const StickPacer::Step step = pacer_.next(wanted, now);
  // Stop and Move both record through sent what went and when, which the pacer uses for its next
  // answer; Nothing and Wait send nothing.
  switch (step) {
    case StickPacer::Step::Stop:
      motion_.Release(MoveInput::Stick);
      pacer_.sent(wanted, now);
      break;
    case StickPacer::Step::Move:
      motion_.Drive(MoveInput::Stick, wanted.direction, wanted.speeds);
      pacer_.sent(wanted, now);
      break;
    case StickPacer::Step::Nothing:
    case StickPacer::Step::Wait:
      break;
  }
  // At rest no further look is needed, and a new box error may be reported again.
  if (aim.direction == Direction::None) {
    boxReported_ = false;
    steerAgain_.stop();
  } else if (step == StickPacer::Step::Wait) {
    // Wait looks again once the pacer is ready, rounded up to whole milliseconds and at least 1
    // ms: readyAt 12.3 ms away gives 13 ms, one already past gives 1 ms.
    steerAgain_.start(std::max(std::chrono::ceil<std::chrono::milliseconds>(pacer_.readyAt() - now),
                               std::chrono::milliseconds(1)));
  } else {
    // Otherwise the stick is out, and the box is read again after kMinGap.
    steerAgain_.start(StickPacer::kMinGap);
  }
}

void JoystickControl::press(PadButton button) {
  if (!live()) {
    return;
  }
  const PadAction& action = buttons_[button];
  // Preset, auto and camera choices are one-shot and return; only the four lens commands fall
  // through to mark the button as holding, so its release ends the lens.
  switch (action.command) {
    case PadCommand::None:
      return;
    case PadCommand::CallPreset:
      motion_.CallPreset(action.preset);
      return;
    case PadCommand::Auto:
      motion_.SendAuto();
      return;
    case PadCommand::Tele:
      motion_.StartLens(MoveInput::Stick, LensCommand::Tele);
      break;
    case PadCommand::Wide:
      motion_.StartLens(MoveInput::Stick, LensCommand::Wide);
      break;
    case PadCommand::Far:
      motion_.StartLens(MoveInput::Stick, LensCommand::Far);
      break;
    case PadCommand::Near:
      motion_.StartLens(MoveInput::Stick, LensCommand::Near);
      break;
    case PadCommand::NextCamera:
    case PadCommand::PreviousCamera:
      // When no neighbour comes back, nothing is chosen.
      if (const auto next = neighbourAddress(panel_.addressIndex(), action.command)) {
        choices_.chooseAddress(*next);
      }
      return;
  }
  holding_.set(indexOf(button));
}

void JoystickControl::release(PadButton button) {
  // Only a release whose press was sent stops; the stop leaves a held move to its next tick,
  // as the panel's zoom buttons do.
  if (holding_.test(indexOf(button))) {
    holding_.reset(indexOf(button));
    motion_.EndLens(MoveInput::Stick);
  }
}

void JoystickControl::letGo() {
  steerAgain_.stop();
  // Controls down now must come back to rest before they act again.
  disarm();
  // The owner stops what this controller still holds; a hold the mouse took since goes on.
  motion_.EndInput(MoveInput::Stick);
  // The pacer records nothing as sent, so the next stick move is sent as new.
  pacer_.sent({}, Clock::now());
  // The lens holds were ended through EndInput, so later releases send nothing.
  holding_.reset();
}
