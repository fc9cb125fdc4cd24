#pragma once

#include <QStringList>

#include "input/pad/PadMapping.h"

class Settings;

// The [joystick] group of the settings.
struct JoystickOptions {
  bool enabled = true;
  StickSettings stick;
  PadMap buttons;
};

struct JoystickOptionsRead {
  JoystickOptions options;
  // One sentence per value that was refused, naming the key and the file; the default is used
  // in its place.
  QStringList problems;
};

// Enabled, InvertPan, InvertTilt: yes or no (true/false, on/off, 1/0 too), any case. DeadZone: a
// fraction from 0 up to, not including, 1. A, B, X, Y, Start, Back, LeftShoulder, RightShoulder,
// LeftTrigger, RightTrigger, DpadUp, DpadDown, DpadLeft, DpadRight: one action each, in the
// words of parsePadAction.
JoystickOptionsRead readJoystickOptions(const Settings& settings);
