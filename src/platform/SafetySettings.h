#pragma once

#include <QStringList>
#include <chrono>

class Settings;

// The [safety] group of the settings.
struct SafetyOptionsRead {
  // A move held longer than this is stopped; zero: never.
  std::chrono::seconds maxMove{0};
  // One sentence per value that was refused, naming the key and the file; the default is used.
  QStringList problems;
};

// MaxMoveSeconds: a whole number of seconds from 0 (off, the default) to 86400.
SafetyOptionsRead readSafetyOptions(const Settings& settings);
