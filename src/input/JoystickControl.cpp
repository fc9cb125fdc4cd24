#include "input/JoystickControl.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

#include "convert/StrToInt.h"
#include "platform/Application.h"

namespace {

using Clock = StickPacer::Clock;

std::size_t indexOf(PadButton button) {
  return static_cast<std::size_t>(button);
}

}  // namespace

JoystickControl::JoystickControl(QWidget& window, CameraMotion& motion, const PanelInputs& panel,
                                 std::unique_ptr<ControllerSource> source,
                                 const StickSettings& settings)
    : window_(window),
      motion_(motion),
      panel_(panel),
      source_(std::move(source)),
      settings_(settings) {
  steerAgain_.setSingleShot(true);
  steerAgain_.setTimerType(Qt::PreciseTimer);
  connect(&steerAgain_, &QTimer::timeout, this,
          [this] { application::guard([this] { steer(); }); });
  window_.installEventFilter(this);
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
    const bool lost = event->type() == QEvent::Hide || event->type() == QEvent::Close ||
                      (event->type() == QEvent::EnabledChange && !window_.isEnabled());
    if (lost) {
      // Before the window's own close handler, which closes the port.
      application::guard([this] { letGo(); });
    }
  }
  return QObject::eventFilter(watched, event);
}

void JoystickControl::sticksMoved(const PadSticks& sticks) {
  sticks_ = sticks;
  application::guard([this] {
    const bool right = triggerHeld(sticks_.rightTrigger, rightTriggerDown_);
    if (right != rightTriggerDown_) {
      buttonChanged(PadButton::RightTrigger, right);
    }
    const bool left = triggerHeld(sticks_.leftTrigger, leftTriggerDown_);
    if (left != leftTriggerDown_) {
      buttonChanged(PadButton::LeftTrigger, left);
    }
    steer();
  });
  updateAttention();
}

void JoystickControl::buttonChanged(PadButton button, bool down) {
  if (button == PadButton::LeftTrigger) {
    leftTriggerDown_ = down;
  } else if (button == PadButton::RightTrigger) {
    rightTriggerDown_ = down;
  }
  application::guard([&] { down ? press(button) : release(button); });
  updateAttention();
}

void JoystickControl::controllerLost() {
  sticks_ = PadSticks{};
  leftTriggerDown_ = false;
  rightTriggerDown_ = false;
  application::guard([this] { letGo(); });
}

void JoystickControl::steer() {
  if (!live()) {
    return;
  }
  const StickAim aim = aimOf(sticks_.leftX, sticks_.leftY, settings_);
  StickPacer::Move wanted;
  if (aim.direction != Direction::None) {
    int box = 0;
    try {
      box = StrToInt(panel_.speedText());
      boxReported_ = false;
    } catch (const EConvertError& e) {
      // No maximum, no move: as a tick does for a held button, stop and say so, but once
      // for as long as the box stays wrong, not at every look.
      if (pacer_.moving()) {
        motion_.Release(MoveInput::Stick);
        pacer_.sent({}, Clock::now());
      }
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
  if (aim.direction == Direction::None) {
    boxReported_ = false;
    steerAgain_.stop();
  } else if (step == StickPacer::Step::Wait) {
    steerAgain_.start(std::max(std::chrono::ceil<std::chrono::milliseconds>(pacer_.readyAt() - now),
                               std::chrono::milliseconds(1)));
  } else {
    steerAgain_.start(StickPacer::kMinGap);
  }
}

void JoystickControl::press(PadButton button) {
  if (!live()) {
    return;
  }
  const PadButtonRow& row = padButtonRow(button);
  switch (row.command) {
    case PadCommand::CallPreset:
      motion_.CallPreset(row.preset);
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
  // The owner stops what this controller still holds; a hold the mouse took since goes on.
  motion_.EndInput(MoveInput::Stick);
  pacer_.sent({}, Clock::now());
  holding_.reset();
  updateAttention();
}

void JoystickControl::updateAttention() {
  // The stick out of its dead zone, a trigger past its threshold or a held control: what
  // comes next (above all the return to rest) must be seen at once.
  const bool out = aimOf(sticks_.leftX, sticks_.leftY, settings_).direction != Direction::None;
  source_->setAttentive(out || leftTriggerDown_ || rightTriggerDown_ || holding_.any());
}
