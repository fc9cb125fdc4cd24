#pragma once

// SDL's own virtual game controller: real to SDL, so the panel finds it, reads it and loses it
// exactly as it does a USB pad. SDL's game-controller subsystem must be initialised first.
#include <SDL.h>

#include <cstdint>
#include <stdexcept>
#include <string>

// A virtual joystick described as a game controller, so SDL gives it a standard mapping (a:b0,
// ..., leftx:a0, lefty:a1, lefttrigger:a4, righttrigger:a5) and treats it as a pad.
class VirtualPad {
 public:
  VirtualPad() {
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
    // Triggers rest at the low end of the joystick's range (0 as a controller's trigger).
    axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  }
  ~VirtualPad() { unplug(); }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  void axis(SDL_GameControllerAxis which, std::int16_t value) {
    SDL_JoystickSetVirtualAxis(joystick_, which, value);
  }
  // Both axes at once: the panel reads SDL on a thread of its own, which must not see one
  // axis moved and not the other.
  void stick(std::int16_t x, std::int16_t y) {
    SDL_LockJoysticks();
    axis(SDL_CONTROLLER_AXIS_LEFTX, x);
    axis(SDL_CONTROLLER_AXIS_LEFTY, y);
    SDL_UnlockJoysticks();
  }
  void trigger(SDL_GameControllerAxis which, bool pressed) {
    axis(which, pressed ? std::int16_t{32767} : std::int16_t{-32768});
  }
  void button(SDL_GameControllerButton which, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, which, down ? 1 : 0);
  }
  void unplug() {
    if (joystick_ == nullptr) {
      return;
    }
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == instance_) {
        SDL_JoystickDetachVirtual(i);
        break;
      }
    }
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
  }

 private:
  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID instance_ = -1;
};
