#pragma once

#include <QStringList>

#include "command/PositionScheduler.h"

class Settings;

// The [position] group: how long the panel waits for a camera's answer beyond its wire time,
// and how often a camera standing still is asked.
struct PositionOptionsRead {
  PositionScheduler::Options options;
  // One sentence per value refused, naming the key and the file; its default is used.
  QStringList problems;
};

// SerialSlackMs (default 100) and NetworkSlackMs (default 300), 10 to 5000; IntervalMs
// (default 5000), 0 (only when asked) or 500 to 3600000.
PositionOptionsRead readPositionOptions(const Settings& settings);
