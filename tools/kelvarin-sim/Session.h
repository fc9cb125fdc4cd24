#pragma once

// The virtual camera minus its line: bytes in, one report line per frame out.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelvarin-sim/CameraState.h"
#include "kelvarin-sim/Responder.h"
#include "kelvarin-sim/SimDecoder.h"

namespace kelvarin::sim {

struct OutputOptions {
  bool json = false;  // one JSON object per line instead of readable text
  bool hex = false;   // readable lines end with the frame's bytes
};

// "A0 00 00 08 00 20 AF 27".
std::string hexText(std::span<const std::uint8_t> bytes);
// A stable word for scripts: "stop", "pan-left-tilt-up", "zoom-tele", "preset-call", "move"...
std::string commandWord(const Command& command);
// Each thing a move command sets going, as words: {"pan-left", "zoom-tele"}.
std::vector<std::string> commandFlags(const Command& command);
// What an operator reads: "pan left 32, tilt up 32", "clear preset 71 (auto)".
std::string describe(const Command& command, const Outcome& outcome);

class Session {
 public:
  explicit Session(OutputOptions options, AnswerOptions answers = {}, Mount mount = {})
      : options_(options),
        decoder_(answers.answer),
        cameras_(mount),
        responder_(std::move(answers)) {}

  // Report lines (without their newline) for the events these bytes complete. `seconds` is
  // monotonic time since start; `clock` is the wall-clock text readable lines begin with.
  std::vector<std::string> feed(std::span<const std::uint8_t> bytes, double seconds,
                                std::string_view clock);
  // The line went quiet: reports what the decoder holds back.
  std::vector<std::string> flush(double seconds, std::string_view clock);
  bool pending() const { return decoder_.pending(); }
  CameraBank& cameras() { return cameras_; }

  // What is to be written on the line by `seconds` (answers, reports, the echo), in order.
  std::vector<Write> due(double seconds) { return responder_.due(cameras_, seconds); }
  // When something is next to be written; empty: nothing waits.
  std::optional<double> nextWrite() const { return responder_.next(); }
  // The report line for an answer as it is written.
  std::string replyLine(const Reply& reply, double seconds, std::string_view clock) const;

 private:
  std::vector<std::string> report(const std::vector<Event>& events, double seconds,
                                  std::string_view clock);
  std::string frameLine(const Frame& frame, double seconds, std::string_view clock);
  std::string noiseLine(const Noise& noise, double seconds, std::string_view clock) const;

  OutputOptions options_;
  StreamDecoder decoder_;
  CameraBank cameras_;
  Responder responder_;
};

}  // namespace kelvarin::sim
