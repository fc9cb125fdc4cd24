#pragma once

// The simulator's command line: what it prints and how the camera answers.
#include <string>
#include <string_view>
#include <vector>

#include "kelvarin-sim/CameraState.h"
#include "kelvarin-sim/Responder.h"
#include "kelvarin-sim/Session.h"

namespace kelvarin::sim {

struct Options {
  OutputOptions output;
  AnswerOptions answers;
  Mount mount;
  std::string pathFile;
  std::string link;
  std::string device;
  int baud = 9600;
  bool help = false;
  bool version = false;
};

extern const char* const kUsage;

// Reads `args` (without the program's name) into `options`; false with `error` set (one line,
// no newline) when the command line is not understood.
bool parseCommandLine(const std::vector<std::string_view>& args, Options& options,
                      std::string& error);

}  // namespace kelvarin::sim
