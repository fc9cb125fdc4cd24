#include "kelvarin-sim/CameraState.h"

#include <algorithm>
#include <cmath>

namespace kelvarin::sim {

namespace {

constexpr double kFullTurn = 360.0;
constexpr double kTiltLimit = 90.0;
constexpr double kLensMax = 100.0;

double lens(double value, int direction, double elapsed) {
  return std::clamp(value + direction * kLensPercentPerSecond * elapsed, 0.0, kLensMax);
}

}  // namespace

void advance(Camera& camera, double seconds) {
  const double elapsed = seconds - camera.time;
  if (elapsed <= 0.0) {
    return;
  }
  Position& p = camera.position;
  p.pan = std::fmod(p.pan + camera.pan * camera.panRate * elapsed, kFullTurn);
  if (p.pan < 0.0) {
    p.pan += kFullTurn;
  }
  p.tilt = std::clamp(p.tilt + camera.tilt * camera.tiltRate * elapsed, -kTiltLimit, kTiltLimit);
  p.zoom = lens(p.zoom, camera.zoom, elapsed);
  p.focus = lens(p.focus, camera.focus, elapsed);
  p.iris = lens(p.iris, camera.iris, elapsed);
  camera.time = seconds;
}

Outcome CameraBank::apply(int number, const Command& command, double seconds) {
  auto [it, added] = cameras_.try_emplace(number);
  Camera& camera = it->second;
  if (added) {
    camera.time = seconds;
  }
  advance(camera, seconds);
  Outcome outcome;
  switch (command.kind) {
    case Command::Kind::Move:
      // Every move frame states the whole motion: what it does not name stops.
      camera.pan = command.pan;
      camera.tilt = command.tilt;
      camera.zoom = command.zoom;
      camera.focus = command.focus;
      camera.iris = command.iris;
      camera.panRate = command.panSpeed * kDegreesPerSecondPerStep;
      camera.tiltRate = command.tiltSpeed * kDegreesPerSecondPerStep;
      break;
    case Command::Kind::PresetSet:
      camera.presets[command.preset] = camera.position;
      break;
    case Command::Kind::PresetCall: {
      const auto found = camera.presets.find(command.preset);
      outcome.presetFound = found != camera.presets.end();
      if (outcome.presetFound) {
        // The camera stops what it was doing and arrives at once.
        camera.position = found->second;
        camera.pan = camera.tilt = camera.zoom = camera.focus = camera.iris = 0;
        camera.panRate = camera.tiltRate = 0.0;
      }
      break;
    }
    case Command::Kind::PresetClear:
      outcome.presetFound = camera.presets.erase(command.preset) > 0;
      outcome.isAuto = command.preset == kAutoPreset;
      if (outcome.isAuto) {
        ++camera.autoCount;
      }
      break;
  }
  return outcome;
}

const Camera* CameraBank::at(int number, double seconds) {
  const auto it = cameras_.find(number);
  if (it == cameras_.end()) {
    return nullptr;
  }
  advance(it->second, seconds);
  return &it->second;
}

}  // namespace kelvarin::sim
