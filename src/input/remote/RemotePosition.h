#pragma once

#include <chrono>
#include <string>

#include "command/CameraPosition.h"

// The position fields of the remote `status` and `position` answers:
//
//   position=off|unknown|ok|stale|no-answer pan=180.00 tilt=-10.00 zoom=50.0 position-age-ms=120
//
// pan in degrees 0.00..359.99 (the camera's offset applied), tilt in degrees with up positive,
// zoom in % of the range; each empty until the camera has said it. The age is that of the
// oldest value known (empty when none is): what the camera said, never a guess of where it is.
std::string positionFields(const PositionView& view, std::chrono::steady_clock::time_point now);
