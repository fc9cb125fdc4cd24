#pragma once

// The answering camera's side of the line: which bytes go back, and when. Pure, on the times it
// is given (seconds since start), so a test drives it without a clock; the program writes what
// falls due.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "kelvarin-sim/Answers.h"
#include "kelvarin-sim/CameraState.h"

namespace kelvarin::sim {

struct AnswerOptions {
  bool answer = false;  // answer position queries and go-to frames
  bool echo = false;    // every byte read goes straight back, as an RS-485 adapter echoes
  std::vector<std::uint8_t> addresses{};  // only these answer; empty: all (never Pelco D 0)
  AckSum ackSum = AckSum::Command;
  bool ackAll = false;      // a general response after every valid Pelco D command
  double delay = 0.0;       // seconds from question to answer
  double jitter = 0.0;      // plus up to this many seconds, at random
  unsigned seed = 1;        // of that randomness
  std::size_t split = 0;    // bytes per write; 0: each answer in one write
  double splitGap = 0.002;  // seconds between those writes
  bool muteMoving = false;  // nothing while pan, tilt or zoom moves
  std::optional<std::uint8_t> otherCamera{};  // another camera that answers every question too
  double reportEvery = 0.0;                   // seconds between reports sent unasked; 0: none
};

// What one answer was, for its report line.
struct Reply {
  bool unasked = false;  // a report sent by the camera itself
  Wire wire = Wire::PelcoD;
  std::uint8_t address = 0;
  std::optional<Axis> axis{};  // empty: the general response
  std::uint16_t value = 0;
  Bytes bytes;  // the whole answer
};

// Bytes to write at `at`; `reply` on the first piece of an answer, empty for the rest and for
// an echo.
struct Write {
  double at = 0.0;
  Bytes bytes;
  std::optional<Reply> reply;
};

// The raw value a camera at `p` tells for `axis`.
std::uint16_t rawValue(const Position& p, Axis axis, bool tiltNegative);

class Responder {
 public:
  explicit Responder(AnswerOptions options)
      : options_(std::move(options)), random_(options_.seed) {}

  // Bytes just read off the line at `seconds`.
  void received(std::span<const std::uint8_t> bytes, double seconds);
  // A valid frame, already applied to `bank`, read at `seconds`.
  void answer(const Frame& frame, CameraBank& bank, double seconds);
  // Every write due by `seconds`, reports included, in the order they go.
  std::vector<Write> due(CameraBank& bank, double seconds);
  // When the next write or report falls due; empty: nothing waits.
  std::optional<double> next() const;

 private:
  struct Speaker {
    Wire wire = Wire::PelcoD;
    std::uint8_t address = 0;
    double nextReport = 0.0;
  };

  bool answers(Wire wire, std::uint8_t address) const;
  void schedule(Reply reply, double at);
  void reportsDue(CameraBank& bank, double seconds);

  AnswerOptions options_;
  std::mt19937 random_;
  std::multimap<double, Write> queue_;  // equal times keep their order
  double lastEnd_ = 0.0;                // no answer starts before the one before has gone
  std::map<int, Speaker> speakers_;     // by camera number: how it was last addressed
};

}  // namespace kelvarin::sim
