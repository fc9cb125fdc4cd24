#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "command/CameraPosition.h"

// A frame of the panel's own for position: a question, in the camera's framing. At most 8 bytes.
struct PositionFrame {
  std::array<std::uint8_t, 8> bytes{};
  std::size_t size = 0;
  std::span<const std::uint8_t> span() const { return {bytes.data(), size}; }
};

// The question for `axis` to the camera at address-list entry `addressIndex` (0 is "1"):
// Pelco D `FF a 00 51|53|55 00 00 sum`, or the same codes in a Pelco P frame
// `A0 a 00 51|53|55 00 00 AF xor` (mode PelcoDInP). Empty (size 0) for mode Off and for the
// Pelco D broadcast address 0, which is never asked.
PositionFrame positionQuestion(PositionMode mode, int addressIndex, PositionAxis axis);
// The wire address a camera at `addressIndex` has in `mode` (Pelco D counts from 1, P from 0).
std::uint8_t wireAddress(PositionMode mode, int addressIndex);

// What the reader found on the line.
struct PositionReport {
  enum class Kind : std::uint8_t {
    Position,     // a 59/5B/5D answer: axis and raw are set
    Acknowledge,  // a 4-byte general response: alarms is set
  };
  Kind kind = Kind::Position;
  PositionMode framing = PositionMode::PelcoD;  // PelcoD or PelcoDInP
  std::uint8_t address = 0;                     // as on the wire
  PositionAxis axis = PositionAxis::Pan;
  std::uint16_t raw = 0;
  std::uint8_t alarms = 0;
  // The reply to the question outstanding; false for a report the camera sent by itself.
  bool answersQuestion = false;
  friend bool operator==(const PositionReport&, const PositionReport&) = default;
};

// The one reader of what the cameras send: bytes in (with the time they arrived), reports out.
// Pure: no clock of its own, no line.
//
// - Frames are found by their sync byte (FF: Pelco D, A0: Pelco P) and checked whole: the D
//   frame `FF a c1 c2 d1 d2 sum` (sum of bytes 1..5), the P frame `A0 a c1 c2 d1 d2 AF xor`.
//   The 7-byte D frame is tried before the 4-byte general response `FF a alarms sum`, which is
//   taken only while one is expected (expectAcknowledge), and only when a sync byte follows it
//   or the line has been quiet for 3 character times (quiet()). Its sum may be the command's
//   checksum plus the alarms, or the address plus the alarms: cameras differ.
// - The question outstanding (asked()) is answered only by the same camera, in the same
//   framing, with its own reply code (51 by 59, 53 by 5B, 55 by 5D). Any other well-formed
//   59/5B/5D is reported as one the camera sent by itself (answersQuestion false); the caller
//   decides whether that camera is one it hears.
// - What the panel itself wrote (wrote()) coming back, an RS-485 adapter's echo, is skipped
//   whole: it is never an answer.
// - A byte that starts no frame is skipped to the next sync byte and counted (skipped()).
class PositionReader {
 public:
  using Clock = std::chrono::steady_clock;

  struct Question {
    PositionMode framing = PositionMode::PelcoD;
    std::uint8_t address = 0;  // as on the wire
    PositionAxis axis = PositionAxis::Pan;
  };

  // One character's time on the wire (start, data, parity and stop bits at the rate).
  void setCharTime(std::chrono::nanoseconds charTime) { charTime_ = charTime; }
  static std::chrono::nanoseconds charTimeOf(int baudRate, int bitsPerByte);

  // The panel wrote `bytes` (one frame) at `now`: their echo, if it comes, is not an answer.
  void wrote(std::span<const std::uint8_t> bytes, Clock::time_point now);
  // A question is outstanding now; noQuestion() ends it (its window closed). An answer ends it
  // too.
  void asked(const Question& question) { question_ = question; }
  void noQuestion() { question_.reset(); }
  // A general response is expected from Pelco D camera `address`, after a frame whose
  // checksum was `commandSum`; until noAcknowledge().
  void expectAcknowledge(std::uint8_t address, std::uint8_t commandSum) {
    ack_ = Ack{address, commandSum};
  }
  void noAcknowledge() { ack_.reset(); }

  // Bytes as they arrived at `now`; what they complete is appended to `out`.
  void feed(std::span<const std::uint8_t> bytes, Clock::time_point now,
            std::vector<PositionReport>& out);
  // Nothing arrived up to `now`: a general response waiting for what follows it is taken once
  // the line has been quiet for 3 character times.
  void quiet(Clock::time_point now, std::vector<PositionReport>& out);
  // Whether bytes wait for more (a frame begun); quiet() has work only then.
  bool pending() const { return size_ > 0; }

  std::uint64_t skipped() const { return skipped_; }
  std::uint64_t echoes() const { return echoes_; }

 private:
  struct Ack {
    std::uint8_t address;
    std::uint8_t commandSum;
  };
  struct Echo {
    PositionFrame frame;
    Clock::time_point at;
  };
  enum class Step : std::uint8_t { Wait, Took, Skip };

  // Works through the buffer; `quiet` when the line has been quiet long enough.
  void parse(bool quiet, std::vector<PositionReport>& out);
  Step atSync(bool quiet, std::vector<PositionReport>& out);
  Step echo();
  bool acknowledgeAt(std::size_t size, bool quiet) const;
  void report(PositionMode framing, std::uint8_t address, std::uint8_t c1, std::uint8_t c2,
              std::uint16_t value, std::vector<PositionReport>& out);
  void drop(std::size_t count);

  static constexpr std::size_t kBuffer = 32;
  static constexpr std::size_t kEchoes = 16;
  std::array<std::uint8_t, kBuffer> buffer_{};
  std::size_t size_ = 0;
  std::vector<Echo> written_;
  std::optional<Question> question_;
  std::optional<Ack> ack_;
  std::chrono::nanoseconds charTime_{std::chrono::microseconds(1042)};  // 9600 8N1
  Clock::time_point lastByte_{};
  std::uint64_t skipped_ = 0;
  std::uint64_t echoes_ = 0;
};
