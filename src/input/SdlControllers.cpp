/*
 * Opens one SDL game controller and turns SDL's queued events into calls on a listener: button
 * edges for the seven mapped buttons, a stick and trigger snapshot whenever it differs from the
 * last one, and a loss notice when the open controller is unplugged. Everything runs from poll(),
 * which the repeating poll_ timer calls, and each round ends by setting the timer to the interval
 * the current state asks for. The controller is matched by its joystick instance ID rather than
 * its device index, and instance_ is -1 while none is open.
 */
#include "input/SdlControllers.h"

#include <SDL.h>

#include <QtGlobal>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Only these seven buttons command the camera; the triggers arrive as axes, and every other button
// is dropped here.
std::optional<PadButton> padButton(Uint8 sdlButton) {
  switch (sdlButton) {
    case SDL_CONTROLLER_BUTTON_A:
      return PadButton::A;
    case SDL_CONTROLLER_BUTTON_B:
      return PadButton::B;
    case SDL_CONTROLLER_BUTTON_X:
      return PadButton::X;
    case SDL_CONTROLLER_BUTTON_Y:
      return PadButton::Y;
    case SDL_CONTROLLER_BUTTON_START:
      return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return PadButton::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return PadButton::RightShoulder;
    default:
      return std::nullopt;
  }
}

}  // namespace

SdlControllers::SdlControllers() {
  // The panel's own signal handling stays in charge, and SDL must not need a display or a
  // focused window of its own to deliver controller events.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // On failure the timer is never connected or started, so poll never runs and the listener hears
  // nothing.
  available_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (!available_) {
    qWarning("Game controllers are not available: %s", SDL_GetError());
    return;
  }
  connect(&poll_, &QTimer::timeout, this, &SdlControllers::poll);
  openFirst();
  schedule();
}

SdlControllers::~SdlControllers() {
  if (available_) {
    close();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }
}

std::chrono::milliseconds SdlControllers::pollInterval() const {
  if (!attached()) {
    return kSearchInterval;
  }
  return attentive_ ? kAttentiveInterval : kRestingInterval;
}

void SdlControllers::setAttentive(bool attentive) {
  attentive_ = attentive;
  if (available_) {
    schedule();
  }
}

void SdlControllers::schedule() {
  const auto interval = pollInterval();
  // Restarted only when stopped or when the interval changes, so the call at the end of each poll
  // leaves a running timer alone.
  if (!poll_.isActive() || poll_.intervalAsDuration() != interval) {
    // A search may come a little late; a held stick must not.
    poll_.setTimerType(attached() ? Qt::PreciseTimer : Qt::VeryCoarseTimer);
    poll_.start(interval);
  }
}

void SdlControllers::openFirst() {
  for (int i = 0; i < SDL_NumJoysticks() && pad_ == nullptr; ++i) {
    // A device that fails to open leaves pad_ null and the loop tries the next index; it stops at
    // the first that opens.
    if (SDL_IsGameController(i) == SDL_TRUE) {
      open(i);
    }
  }
}

void SdlControllers::open(int deviceIndex) {
  pad_ = SDL_GameControllerOpen(deviceIndex);
  if (pad_ == nullptr) {
    return;
  }
  // Events name the controller by this instance ID, which differs from the device index used to
  // open it.
  instance_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad_));
  // A new controller starts from rest: whatever it reports differently is news.
  last_ = PadSticks{};
  // The listener has to ask for the fast rate again for the new controller.
  attentive_ = false;
}

void SdlControllers::close() {
  if (pad_ != nullptr) {
    SDL_GameControllerClose(pad_);
    pad_ = nullptr;
    // -1 matches no event's instance, so events from a closed controller are ignored.
    instance_ = -1;
  }
}

PadSticks SdlControllers::readSticks() const {
  return PadSticks{SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTX),
                   SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY),
                   SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_TRIGGERLEFT),
                   SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)};
}

void SdlControllers::poll() {
  bool lost = false;
  bool found = false;
  std::vector<std::pair<PadButton, bool>> edges;
  SDL_PumpEvents();
  SDL_Event e;
  // Every queued event is taken, of any type, so the types not handled here do not pile up in
  // SDL's queue.
  while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    switch (e.type) {
      case SDL_CONTROLLERDEVICEADDED:
        found = true;
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        // Only the open controller's removal counts; another controller going away changes
        // nothing.
        lost = lost || (pad_ != nullptr && e.cdevice.which == instance_);
        break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        if (pad_ != nullptr && e.cbutton.which == instance_) {
          if (const auto button = padButton(e.cbutton.button)) {
            edges.emplace_back(*button, e.type == SDL_CONTROLLERBUTTONDOWN);
          }
        }
        break;
      default:
        break;
    }
  }
  if (lost) {
    // The releases and the recentring SDL reports for a controller that goes away are
    // dropped: the loss itself ends whatever the controller was doing, with one stop.
    edges.clear();
    close();
    if (listener_ != nullptr) {
      listener_->controllerLost();
    }
    // Set so that another controller already present is opened in the same round.
    found = true;
  }
  if (pad_ == nullptr && found) {
    openFirst();
  }
  // Button edges go before the snapshot. With no listener, last_ stays as it was, so the first
  // round after a listener is set reports any state off rest.
  if (pad_ != nullptr && listener_ != nullptr) {
    for (const auto& [button, down] : edges) {
      listener_->buttonChanged(button, down);
    }
    const PadSticks now = readSticks();
    if (now != last_) {
      last_ = now;
      listener_->sticksMoved(now);
    }
  }
  // Opening or losing a controller changes the interval the next round needs.
  schedule();
}
