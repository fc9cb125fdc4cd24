#pragma once

#include <bitset>
#include <cstdint>

#include "input/pad/PadMapping.h"

// The analog controls of the controller in use, in SDL's game-controller ranges.
struct PadSticks {
  std::int16_t leftX = 0;
  std::int16_t leftY = 0;
  std::int16_t leftTrigger = 0;
  std::int16_t rightTrigger = 0;
  friend bool operator==(const PadSticks&, const PadSticks&) = default;
};

// Everything of the controller in use that the panel reads: the sticks and triggers, and which
// digital controls are down (by PadButton; the triggers are in `sticks`).
struct PadState {
  PadSticks sticks;
  std::bitset<kPadButtonCount> buttons;
  bool down(PadButton button) const { return buttons.test(static_cast<std::size_t>(button)); }
  friend bool operator==(const PadState&, const PadState&) = default;
};

// What a controller source reports, on the GUI thread.
class ControllerListener {
 public:
  virtual ~ControllerListener() = default;
  // A controller is newly in use (found at the start, plugged in, or the next one after an
  // unplug), with its controls as they are now.
  virtual void controllerTaken(const PadState& now) = 0;
  // Something changed on the controller in use (once per look, however much changed).
  virtual void padChanged(const PadState& now) = 0;
  // The controller in use went away; nothing else from it follows.
  virtual void controllerLost() = 0;
};

// Where game-controller input comes from. The panel sees only this; SDL lives behind it.
class ControllerSource {
 public:
  virtual ~ControllerSource() = default;
  virtual void setListener(ControllerListener* listener) = 0;
};
