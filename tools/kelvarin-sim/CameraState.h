#pragma once

// What the virtual cameras do with the commands they are sent, one camera per number.
#include <map>

#include "kelvarin-sim/SimDecoder.h"

namespace kelvarin::sim {

// Where a camera points: pan in degrees [0, 360), tilt in degrees [-90, 90], and the lens
// in percent [0, 100].
struct Position {
  double pan = 0.0;
  double tilt = 0.0;
  double zoom = 0.0;
  double focus = 0.0;
  double iris = 50.0;
  friend bool operator==(const Position&, const Position&) = default;
};

// A speed byte turns into this many degrees per second (the byte's value itself).
inline constexpr double kDegreesPerSecondPerStep = 1.0;
// Zoom, focus and iris move at one fixed rate while commanded.
inline constexpr double kLensPercentPerSecond = 20.0;

struct Camera {
  Position position;
  // The last command's motion, held until the next command replaces it.
  int pan = 0;
  int tilt = 0;
  int zoom = 0;
  int focus = 0;
  int iris = 0;
  double panRate = 0.0;   // degrees per second
  double tiltRate = 0.0;  // degrees per second
  std::map<int, Position> presets;
  int autoCount = 0;  // clear-preset 71 commands seen (the panel's "AUTO")
  double time = 0.0;  // seconds at which `position` was last brought up to date

  bool moving() const { return pan != 0 || tilt != 0 || zoom != 0 || focus != 0 || iris != 0; }
};

// What a command did beyond the motion it sets.
struct Outcome {
  bool presetFound = false;  // go-to or clear: the preset was stored
  bool isAuto = false;       // clear-preset 71
};

inline constexpr int kAutoPreset = 71;

class CameraBank {
 public:
  // Applies a valid command to camera `number` at `seconds` (monotonic, since start).
  Outcome apply(int number, const Command& command, double seconds);
  // Camera `number` as it stands at `seconds`; nullptr if it was never sent a command.
  const Camera* at(int number, double seconds);

 private:
  std::map<int, Camera> cameras_;
};

// Moves the camera on from its last update to `seconds` at the rates it was commanded.
void advance(Camera& camera, double seconds);

}  // namespace kelvarin::sim
