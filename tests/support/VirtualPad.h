#pragma once

// SDL's own virtual game controller: real to SDL, so the panel finds it, reads it and loses it
// exactly as it does a USB pad. SDL's game-controller subsystem must be initialised first.
#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

// A virtual joystick described as a game controller, so SDL gives it a standard mapping (a:b0,
// ..., leftx:a0, lefty:a1, lefttrigger:a4, righttrigger:a5) and treats it as a pad.
//
// SDL gives a virtual joystick no device node. `WithNode` stands one in: a FIFO that becomes
// readable at each change, as an evdev node does when the kernel queues an event, so that a
// source watching nodes (`nodeOf` names it) can be tried without /dev/uinput.
class VirtualPad {
 public:
  enum class Node : std::uint8_t { None, WithNode };

  explicit VirtualPad(Node node = Node::None) {
    if (node == Node::WithNode) {
      makeNode();
    }
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Kelvarin test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    joystick_ = index < 0 ? nullptr : SDL_JoystickOpen(index);
    if (joystick_ == nullptr) {
      throw std::runtime_error(std::string("no virtual joystick: ") + SDL_GetError());
    }
    instance_ = SDL_JoystickInstanceID(joystick_);
    if (!nodePath_.empty()) {
      const std::lock_guard<std::mutex> lock(registryLock());
      registry()[instance_] = nodePath_;
    }
    // Triggers rest at the low end of the joystick's range (0 as a controller's trigger).
    axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  }
  ~VirtualPad() { unplug(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  void axis(SDL_GameControllerAxis which, std::int16_t value) {
    SDL_JoystickSetVirtualAxis(joystick_, which, value);
    signalNode();
  }
  // Both axes at once: the panel reads SDL on a thread of its own, which must not see one
  // axis moved and not the other.
  void stick(std::int16_t x, std::int16_t y) {
    SDL_LockJoysticks();
    SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTX, x);
    SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTY, y);
    SDL_UnlockJoysticks();
    signalNode();
  }
  void trigger(SDL_GameControllerAxis which, bool pressed) {
    axis(which, pressed ? std::int16_t{32767} : std::int16_t{-32768});
  }
  void button(SDL_GameControllerButton which, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, which, down ? 1 : 0);
    signalNode();
  }
  // The node goes away while the pad stays: its readers see it hung up.
  void closeNode() {
    if (nodeWriter_ >= 0) {
      ::close(nodeWriter_);
      nodeWriter_ = -1;
    }
  }
  void unplug() {
    if (joystick_ == nullptr) {
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(registryLock());
      registry().erase(instance_);
    }
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == instance_) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
    }
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    closeNode();
    if (!nodePath_.empty()) {
      ::unlink(nodePath_.c_str());
      ::rmdir(nodeDir_.c_str());
    }
  }

  // A `SdlControllers::NodeFinder`: the stand-in node of the pad behind `pad`, or "" for none.
  static std::string nodeOf(SDL_GameController* pad) {
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    const std::lock_guard<std::mutex> lock(registryLock());
    const auto found = registry().find(id);
    return found == registry().end() ? std::string() : found->second;
  }

 private:
  static std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
  }
  static std::map<SDL_JoystickID, std::string>& registry() {
    static std::map<SDL_JoystickID, std::string> paths;
    return paths;
  }

  void makeNode() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kelvarin-pad-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error(std::string("no folder for the pad's node: ") +
                               std::strerror(errno));
    }
    nodeDir_ = pattern;
    nodePath_ = nodeDir_ + "/event0";
    if (::mkfifo(nodePath_.c_str(), 0600) != 0) {
      throw std::runtime_error(std::string("no pad node: ") + std::strerror(errno));
    }
    // Read and write, so that opening never waits for a reader and the node stays open
    // whoever else closes it.
    nodeWriter_ = ::open(nodePath_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (nodeWriter_ < 0) {
      throw std::runtime_error(std::string("pad node: ") + std::strerror(errno));
    }
  }
  // One event's worth of input on the node; a full node (nobody reading) just stays readable.
  void signalNode() const {
    if (nodeWriter_ >= 0) {
      const char event = 1;
      [[maybe_unused]] const auto written = ::write(nodeWriter_, &event, 1);
    }
  }

  std::string nodeDir_;
  std::string nodePath_;
  int nodeWriter_ = -1;

  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID instance_ = -1;
};
