#pragma once

#include <chrono>
#include <string>

#include "command/CameraPosition.h"

// What the Cameras window shows of a camera's position (UTF-8), each value with its age:
//
//   pan 123.45° (0.4 s) · tilt 10.00° down (0.4 s) · zoom 37.0 % (1.2 s)
//
// A value older than two answer windows is marked stale; one never answered is "—"; a camera
// that stopped answering is "no answer" before what it last said. Empty for a camera not set to
// answer. Values are what the camera said, never guessed forward.
std::string positionText(const PositionView& view, std::chrono::steady_clock::time_point now,
                         std::chrono::milliseconds answerWindow);
