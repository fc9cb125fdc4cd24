/*
 * Moves simulated cameras through time and applies decoded commands to them. CameraBank creates a
 * camera on its first command. Each apply or at call first advances that camera to the given time
 * and then acts on it. Continuous moves run at direction times rate, go-to targets are approached
 * at the mount's top speed, and lens values stay within 0 to 100. Times must not decrease: a time
 * at or before camera.time leaves the camera as it is.
 */
#include "kelvarin-sim/CameraState.h"

#include <algorithm>
#include <cmath>

#include "kelvarin-sim/Units.h"

namespace kelvarin::sim {

namespace {

constexpr double kFullTurn = 360.0;
constexpr double kHalfTurn = 180.0;
constexpr double kTiltDown = -90.0;
constexpr double kLensMax = 100.0;

// For example, value 95 with direction +1, rate 10 and 1 s elapsed gives 105, which is held at
// 100.
double lens(double value, int direction, double rate, double elapsed) {
  return std::clamp(value + direction * rate * elapsed, 0.0, kLensMax);
}

// fmod keeps the sign, so -30 becomes 330 and the result lies in [0, 360).
double wrapped(double degrees) {
  const double d = std::fmod(degrees, kFullTurn);
  return d < 0.0 ? d + kFullTurn : d;
}

// Moves `value` towards `target` by at most `step`; the target is reached (and cleared) when
// it is no further than that. `distance` is the signed way to go.
void approach(double& value, std::optional<double>& target, double distance, double step) {
  // Snapping to the target when it is within one step prevents overshooting and swinging back.
  // Clearing the target hands the axis back to its continuous rate.
  if (std::fabs(distance) <= step) {
    value = *target;
    target.reset();
    return;
  }
  value += distance > 0.0 ? step : -step;
}

void advancePan(Camera& camera, double elapsed, const Mount& mount) {
  double& pan = camera.position.pan;
  if (camera.panTarget) {
    // The short way round, unless the limits leave only one way.
    double distance = *camera.panTarget - pan;
    if (!mount.panLimits) {
      // In (-180, 180]: half a turn exactly goes clockwise.
      distance = kHalfTurn - std::fmod(kFullTurn + kHalfTurn - distance, kFullTurn);
    }
    approach(pan, camera.panTarget, distance, mount.topSpeed * elapsed);
  } else {
    pan += camera.pan * camera.panRate * elapsed;
  }
  // Without limits, pan is wrapped into [0, 360); with limits it is held between them and never
  // wraps.
  pan =
      mount.panLimits ? std::clamp(pan, mount.panLimits->min, mount.panLimits->max) : wrapped(pan);
}

}  // namespace

void advance(Camera& camera, double seconds, const Mount& mount) {
  const double elapsed = seconds - camera.time;
  // The first call after a camera is created has zero elapsed time, because apply sets camera.time
  // to the same seconds.
  if (elapsed <= 0.0) {
    return;
  }
  Position& p = camera.position;
  advancePan(camera, elapsed, mount);
  if (camera.tiltTarget) {
    approach(p.tilt, camera.tiltTarget, *camera.tiltTarget - p.tilt, mount.topSpeed * elapsed);
  } else {
    p.tilt += camera.tilt * camera.tiltRate * elapsed;
  }
  // Tilt is clamped after either kind of motion, so a go-to target cannot carry it past -90 or
  // tiltUp.
  p.tilt = std::clamp(p.tilt, kTiltDown, mount.tiltUp);
  // For example, zoomSeconds 4 gives 25 percent per second, so the whole zoom range takes 4 s.
  const double zoomRate = kLensMax / mount.zoomSeconds;
  if (camera.zoomTarget) {
    approach(p.zoom, camera.zoomTarget, *camera.zoomTarget - p.zoom, zoomRate * elapsed);
  } else {
    p.zoom = lens(p.zoom, camera.zoom, zoomRate, elapsed);
  }
  p.focus = lens(p.focus, camera.focus, kLensPercentPerSecond, elapsed);
  p.iris = lens(p.iris, camera.iris, kLensPercentPerSecond, elapsed);
  // The time is stored only after every axis has moved by the same elapsed time.
  camera.time = seconds;
}

namespace {

void stopAll(Camera& camera) {
  camera.pan = camera.tilt = camera.zoom = camera.focus = camera.iris = 0;
  camera.panRate = camera.tiltRate = 0.0;
}

void endGoTos(Camera& camera) {
  camera.panTarget.reset();
  camera.tiltTarget.reset();
  camera.zoomTarget.reset();
}

// Sends one axis to a go-to's raw value, held within the camera's reach.
void goTo(Camera& camera, const Command& command, const Mount& mount) {
  // A go-to stops continuous motion but keeps the other axes' targets, so several axes can travel
  // towards go-to targets at once.
  stopAll(camera);
  switch (command.axis) {
    case Axis::Pan: {
      const double pan = panFromRaw(command.value);
      camera.panTarget =
          mount.panLimits ? std::clamp(pan, mount.panLimits->min, mount.panLimits->max) : pan;
      break;
    }
    case Axis::Tilt:
      camera.tiltTarget =
          std::clamp(tiltFromRaw(command.value, mount.tiltNegative), kTiltDown, mount.tiltUp);
      break;
    case Axis::Zoom:
      camera.zoomTarget = zoomFromRaw(command.value);
      break;
  }
}

}  // namespace

Outcome CameraBank::apply(int number, const Command& command, double seconds) {
  // A new camera starts at the given time, at pan 0 held within any limits, and its other values
  // at their defaults.
  auto [it, added] = cameras_.try_emplace(number);
  Camera& camera = it->second;
  if (added) {
    camera.time = seconds;
    camera.position.pan =
        mount_.panLimits ? std::clamp(0.0, mount_.panLimits->min, mount_.panLimits->max) : 0.0;
  }
  advance(camera, seconds, mount_);
  Outcome outcome;
  switch (command.kind) {
    case Command::Kind::Move: {
      // Every move frame states the whole motion: what it does not name stops, go-tos too.
      endGoTos(camera);
      camera.pan = command.pan;
      camera.tilt = command.tilt;
      camera.zoom = command.zoom;
      camera.focus = command.focus;
      camera.iris = command.iris;
      // A speed step scales linearly and is capped at the mount's top speed.
      const auto rate = [&](std::uint8_t speed) {
        return std::min(speed * kDegreesPerSecondPerStep, mount_.topSpeed);
      };
      camera.panRate = rate(command.panSpeed);
      camera.tiltRate = rate(command.tiltSpeed);
      break;
    }
    case Command::Kind::PresetSet:
      // The stored position is the one already advanced to `seconds`; setting the same preset
      // again overwrites it.
      camera.presets[command.preset] = camera.position;
      break;
    case Command::Kind::PresetCall: {
      const auto found = camera.presets.find(command.preset);
      outcome.presetFound = found != camera.presets.end();
      if (outcome.presetFound) {
        // The camera stops what it was doing and arrives at once.
        camera.position = found->second;
        stopAll(camera);
        endGoTos(camera);
      }
      break;
    }
    case Command::Kind::PresetClear:
      // Clearing the auto preset counts in autoCount even when no such preset was stored.
      outcome.presetFound = camera.presets.erase(command.preset) > 0;
      outcome.isAuto = command.preset == kAutoPreset;
      if (outcome.isAuto) {
        ++camera.autoCount;
      }
      break;
    case Command::Kind::Query:
      break;  // answered, not acted on
    case Command::Kind::GoTo:
      // A go-to that the mount ignores still advances the camera above, but it starts no motion.
      if (!mount_.ignoresGoTo) {
        goTo(camera, command, mount_);
      }
      break;
  }
  return outcome;
}

// Returns nullptr for a camera that was never commanded. Otherwise the state returned is advanced
// to `seconds`.
const Camera* CameraBank::at(int number, double seconds) {
  const auto it = cameras_.find(number);
  if (it == cameras_.end()) {
    return nullptr;
  }
  advance(it->second, seconds, mount_);
  return &it->second;
}

std::vector<int> CameraBank::numbers() const {
  std::vector<int> out;
  out.reserve(cameras_.size());
  for (const auto& [n, camera] : cameras_) {
    out.push_back(n);
  }
  return out;
}

}  // namespace kelvarin::sim
