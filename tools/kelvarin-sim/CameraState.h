#pragma once

// What the virtual cameras do with the commands they are sent, one camera per number.
#include <map>
#include <optional>
#include <vector>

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

// A speed byte turns into this many degrees per second (the byte's value itself), up to the
// camera's top speed.
inline constexpr double kDegreesPerSecondPerStep = 1.0;
// Focus and iris move at one fixed rate while commanded; zoom by default too.
inline constexpr double kLensPercentPerSecond = 20.0;

// What kind of camera it is: how far it turns and how fast.
struct Mount {
  struct Limits {
    double min = 0.0;
    double max = 0.0;
  };
  std::optional<Limits> panLimits{};  // degrees; empty: pan turns round and round
  double tiltUp = 90.0;               // degrees above the horizon it reaches; down reaches 90
  double topSpeed = 64.0;             // degrees per second: the speed-byte cap and go-to speed
  double zoomSeconds = 100.0 / kLensPercentPerSecond;  // wide to tele
  bool tiltNegative = false;  // its go-to tilt counts up where others count down
  bool ignoresGoTo = false;   // takes go-to frames and does nothing
};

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
  // Where go-to frames are sending each axis (degrees, or percent for zoom); empty: none.
  std::optional<double> panTarget;
  std::optional<double> tiltTarget;
  std::optional<double> zoomTarget;
  std::map<int, Position> presets;
  int autoCount = 0;  // clear-preset 71 commands seen (the panel's "AUTO")
  double time = 0.0;  // seconds at which `position` was last brought up to date

  // Pan, tilt or zoom is moving, by hand or to a go-to.
  bool aiming() const {
    return pan != 0 || tilt != 0 || zoom != 0 || panTarget || tiltTarget || zoomTarget;
  }
  bool moving() const { return aiming() || focus != 0 || iris != 0; }
};

// What a command did beyond the motion it sets.
struct Outcome {
  bool presetFound = false;  // go-to or clear: the preset was stored
  bool isAuto = false;       // clear-preset 71
};

inline constexpr int kAutoPreset = 71;

class CameraBank {
 public:
  explicit CameraBank(Mount mount = {}) : mount_(mount) {}

  // Applies a valid command to camera `number` at `seconds` (monotonic, since start).
  Outcome apply(int number, const Command& command, double seconds);
  // Camera `number` as it stands at `seconds`; nullptr if it was never sent a command.
  const Camera* at(int number, double seconds);
  // The numbers of the cameras there are, lowest first.
  std::vector<int> numbers() const;
  const Mount& mount() const { return mount_; }

 private:
  Mount mount_;
  std::map<int, Camera> cameras_;
};

// Moves the camera on from its last update to `seconds` at the rates it was commanded.
void advance(Camera& camera, double seconds, const Mount& mount = {});

}  // namespace kelvarin::sim
