#pragma once

#include <cstdint>

#include "input/PadMapping.h"

// The analog controls of the controller in use, in SDL's game-controller ranges.
struct PadSticks {
  std::int16_t leftX = 0;
  std::int16_t leftY = 0;
  std::int16_t leftTrigger = 0;
  std::int16_t rightTrigger = 0;
  friend bool operator==(const PadSticks&, const PadSticks&) = default;
};

// What a controller source reports, on the GUI thread.
class ControllerListener {
 public:
  virtual ~ControllerListener() = default;
  // The analog controls changed (once per batch of events, however many there were).
  virtual void sticksMoved(const PadSticks& sticks) = 0;
  virtual void buttonChanged(PadButton button, bool down) = 0;
  // The controller in use went away; nothing else from it follows. A newly found controller
  // then reports its controls afresh.
  virtual void controllerLost() = 0;
};

// Where game-controller input comes from. The panel sees only this; SDL lives behind it.
class ControllerSource {
 public:
  virtual ~ControllerSource() = default;
  virtual void setListener(ControllerListener* listener) = 0;
  // While the controller drives the camera (the stick out, a control held), changes must be
  // reported promptly; at rest the source may take its time to notice the first one.
  virtual void setAttentive(bool attentive) = 0;
};
