#include "input/pad/SdlControllers.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QMetaObject>
#include <QtGlobal>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

struct SdlButtonRow {
  SDL_GameControllerButton sdl;
  PadButton button;
};

// clang-format off
constexpr std::array<SdlButtonRow, 12> kSdlButtons{{
    {SDL_CONTROLLER_BUTTON_A,             PadButton::A},
    {SDL_CONTROLLER_BUTTON_B,             PadButton::B},
    {SDL_CONTROLLER_BUTTON_X,             PadButton::X},
    {SDL_CONTROLLER_BUTTON_Y,             PadButton::Y},
    {SDL_CONTROLLER_BUTTON_START,         PadButton::Start},
    {SDL_CONTROLLER_BUTTON_BACK,          PadButton::Back},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER,  PadButton::LeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PadButton::RightShoulder},
    {SDL_CONTROLLER_BUTTON_DPAD_UP,       PadButton::DpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN,     PadButton::DpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT,     PadButton::DpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT,    PadButton::DpadRight},
}};
// clang-format on

enum Kind : int { kTaken, kChanged, kLost };

// SDL's device node for the controller: an evdev or hidraw device. Paths SDL gives for other
// back ends (libusb's bus numbers) are no file to watch.
std::string sdlNode(SDL_GameController* pad) {
  const char* path = SDL_GameControllerPath(pad);
  return path != nullptr && std::strncmp(path, "/dev/", 5) == 0 ? std::string(path) : std::string();
}

}  // namespace

SdlControllers::SdlControllers(std::chrono::milliseconds pollInterval, NodeFinder nodeOf)
    : pollInterval_(pollInterval), nodeOf_(nodeOf ? std::move(nodeOf) : NodeFinder(sdlNode)) {
  // The panel's own signal handling stays in charge, and SDL must not need a display or a
  // focused window of its own to read controllers.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  available_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  if (!available_) {
    qWarning("Game controllers are not available: %s", SDL_GetError());
    return;
  }
  // State is read, not events: nobody drains SDL's queue, so nothing may pile up in it.
  SDL_GameControllerEventState(SDL_IGNORE);
  SDL_JoystickEventState(SDL_IGNORE);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    qWarning("Game controllers are not watched: eventfd: %s", std::strerror(errno));
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    available_ = false;
    return;
  }
  // One present at the start is in use from the start; the thread reports it taken.
  openFirst();
  thread_ = std::thread([this] { run(); });
}

SdlControllers::~SdlControllers() {
  if (!available_) {
    return;
  }
  stopping_.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  thread_.join();
  close();
  ::close(wake_);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool SdlControllers::openFirst() {
  for (int i = 0; i < SDL_NumJoysticks() && pad_ == nullptr; ++i) {
    if (SDL_IsGameController(i) == SDL_TRUE) {
      pad_ = SDL_GameControllerOpen(i);
    }
  }
  if (pad_ == nullptr) {
    return false;
  }
  openNode();
  watch_.store(node_ >= 0 ? Watch::DeviceNode : Watch::Poll);
  return true;
}

void SdlControllers::close() {
  closeNode();
  if (pad_ != nullptr) {
    SDL_GameControllerClose(pad_);
    pad_ = nullptr;
  }
  watch_.store(Watch::None);
}

void SdlControllers::openNode() {
  // A second reader of the same node: the kernel gives each its own copy of the input, so
  // reading ours takes nothing from SDL's.
  const std::string path = nodeOf_(pad_);
  if (!path.empty()) {
    node_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
}

void SdlControllers::closeNode() {
  if (node_ >= 0) {
    ::close(node_);
    node_ = -1;
    if (pad_ != nullptr) {
      watch_.store(Watch::Poll);
    }
  }
}

PadState SdlControllers::readState() const {
  PadState state;
  state.sticks = PadSticks{SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTX),
                           SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY),
                           SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_TRIGGERLEFT),
                           SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)};
  for (const SdlButtonRow& row : kSdlButtons) {
    state.buttons.set(static_cast<std::size_t>(row.button),
                      SDL_GameControllerGetButton(pad_, row.sdl) != 0);
  }
  return state;
}

void SdlControllers::update() {
  SDL_GameControllerUpdate();
  looks_.fetch_add(1, std::memory_order_relaxed);
}

bool SdlControllers::waitUntil(Clock::time_point deadline, bool onNode) {
  std::array<pollfd, 2> fds{{{wake_, POLLIN, 0}, {onNode ? node_ : -1, POLLIN, 0}}};
  while (!stopping_.load()) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      return true;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1000000000),
                           static_cast<long>(ns % 1000000000)};
    if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0) {
      continue;  // a signal: look at the time again
    }
    const short node = fds[1].revents;
    if ((node & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      // The node is gone or broken: SDL says so at the next look; until then, poll.
      closeNode();
      return true;
    }
    if ((node & POLLIN) != 0) {
      std::array<char, 1024> drained{};
      while (::read(node_, drained.data(), drained.size()) > 0) {
      }
      return true;
    }
  }
  return false;
}

void SdlControllers::run() {
  if (pad_ != nullptr) {
    update();
    last_ = readState();
    post(kTaken, last_);
  }
  Clock::time_point looked = Clock::now();
  while (!stopping_.load()) {
    if (pad_ == nullptr) {
      // SDL notices hot-plugged devices while it updates its joysticks.
      SDL_JoystickUpdate();
      if (openFirst()) {
        update();
        last_ = readState();
        post(kTaken, last_);
        looked = Clock::now();
      } else if (!waitUntil(Clock::now() + kSearchInterval, false)) {
        return;
      }
      continue;
    }
    // No sooner than the poll interval after the last look, whatever wakes it.
    if (!waitUntil(looked + pollInterval_, false)) {
      return;
    }
    if (node_ >= 0 && !waitUntil(Clock::now() + kSearchInterval, true)) {
      return;
    }
    looked = Clock::now();
    update();
    if (SDL_GameControllerGetAttached(pad_) != SDL_TRUE) {
      // What SDL reports of a controller that goes away (releases, recentring) is not read:
      // the loss itself ends whatever the controller was doing.
      close();
      post(kLost, PadState{});
      continue;
    }
    const PadState now = readState();
    if (now != last_) {
      last_ = now;
      post(kChanged, now);
    }
  }
}

void SdlControllers::post(int kind, const PadState& state) {
  QMetaObject::invokeMethod(
      this, [this, kind, state] { deliver(kind, state); }, Qt::QueuedConnection);
}

void SdlControllers::deliver(int kind, const PadState& state) {
  if (kind != kChanged) {
    attached_ = kind == kTaken;
  }
  if (listener_ == nullptr) {
    return;
  }
  switch (kind) {
    case kTaken:
      listener_->controllerTaken(state);
      break;
    case kChanged:
      listener_->padChanged(state);
      break;
    case kLost:
      listener_->controllerLost();
      break;
    default:
      break;
  }
}
