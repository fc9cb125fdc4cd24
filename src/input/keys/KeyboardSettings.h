#pragma once

#include <QStringList>

#include "input/KeyBindings.h"

class Settings;

// The [keyboard] group of the settings. The keyboard drives the camera only when asked to.
struct KeyboardOptions {
  bool enabled = false;
  KeyMap keys;
};

struct KeyboardOptionsRead {
  KeyboardOptions options;
  // One sentence per value that was refused, naming the key and the file; the default is used
  // in its place.
  QStringList problems;
};

// Enabled: yes or no (true/false, on/off, 1/0 too), any case. Each key name of kKeys (F1..F12, Up,
// ..., KeypadMinus): one action in the words of parsePadAction; "none" leaves the key to the
// window.
KeyboardOptionsRead readKeyboardOptions(const Settings& settings);
