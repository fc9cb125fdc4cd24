#pragma once

// The virtual camera's reading of the line. Written from the published Pelco D and Pelco P
// frame layouts alone, so that it checks the panel's encoder rather than repeating it:
//
//   Pelco D  FF addr cmd1  cmd2  data1 data2 sum         sum = bytes 1..5 mod 256
//   Pelco P  A0 addr data1 data2 data3 data4 AF  xor     xor = bytes 0..6 XORed
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kelvarin::sim {

using Bytes = std::vector<std::uint8_t>;

enum class Wire { PelcoD, PelcoP };

inline constexpr std::size_t kPelcoDLength = 7;
inline constexpr std::size_t kPelcoPLength = 8;
inline constexpr std::uint8_t kPelcoDSync = 0xFF;
inline constexpr std::uint8_t kPelcoPStart = 0xA0;
inline constexpr std::uint8_t kPelcoPEnd = 0xAF;

// "Pelco-D" or "Pelco-P".
const char* wireName(Wire wire);

// The camera number an operator selects: Pelco D carries it as it is, Pelco P as number - 1.
int cameraNumber(Wire wire, std::uint8_t address);

// The axes a camera tells its position on, and takes absolute moves for.
enum class Axis { Pan, Tilt, Zoom };

// "pan", "tilt" or "zoom".
const char* axisName(Axis axis);

// What one well-formed frame asks of the camera.
struct Command {
  // Query and GoTo are the position extended commands, read only when the decoder is asked to.
  enum class Kind { Move, PresetSet, PresetCall, PresetClear, Query, GoTo };
  Kind kind = Kind::Move;
  // Each axis is -1, 0 or +1: pan right, tilt up, zoom tele, focus far and iris open are +1.
  int pan = 0;
  int tilt = 0;
  int zoom = 0;
  int focus = 0;
  int iris = 0;
  std::uint8_t panSpeed = 0;
  std::uint8_t tiltSpeed = 0;
  std::uint8_t preset = 0;  // preset commands only
  Axis axis = Axis::Pan;    // Query and GoTo only
  std::uint16_t value = 0;  // GoTo only: the raw value, data 1 high byte, data 2 low

  // A move with nothing moving: the all-zero command.
  bool isStop() const {
    return kind == Kind::Move && pan == 0 && tilt == 0 && zoom == 0 && focus == 0 && iris == 0;
  }
  friend bool operator==(const Command&, const Command&) = default;
};

struct Frame {
  Wire wire = Wire::PelcoD;
  Bytes bytes;
  std::uint8_t address = 0;
  int camera = 0;
  std::optional<Command> command;  // empty when the frame is not to be acted on
  std::string error;               // why, when `command` is empty

  bool valid() const { return command.has_value(); }
};

// Decodes one complete frame. The caller has checked the sync (and, for Pelco P, end) bytes.
// With `positions`, the position queries (51/53/55) and go-to commands (4B/4D/4F) are commands
// too, in either framing; without it they are unknown extended commands.
Frame decodePelcoD(std::span<const std::uint8_t, kPelcoDLength> bytes, bool positions = false);
Frame decodePelcoP(std::span<const std::uint8_t, kPelcoPLength> bytes, bool positions = false);

// Bytes that belong to no frame.
struct Noise {
  Bytes bytes;
  std::string reason;
};

using Event = std::variant<Frame, Noise>;

// Splits a byte stream into frames and noise. A frame may arrive in any number of pieces; bytes
// that cannot start a frame are noise. A candidate with a bad checksum is reported as a bad
// frame unless a good frame starts inside it, in which case its first bytes were noise.
class StreamDecoder {
 public:
  // `positions` as for decodePelcoD.
  explicit StreamDecoder(bool positions = false) : positions_(positions) {}

  // Takes the next bytes off the line and returns the events they complete, in stream order.
  std::vector<Event> feed(std::span<const std::uint8_t> bytes);
  // The line went quiet: reports whatever is held back waiting for more bytes.
  std::vector<Event> flush();
  // Bytes are held back (a frame begun, or a bad frame that more bytes may yet explain).
  bool pending() const { return !held_.empty(); }

 private:
  std::vector<Event> drain(bool final);

  bool positions_;
  Bytes held_;   // starts at a possible frame start
  Bytes noise_;  // noise seen since the last event
};

}  // namespace kelvarin::sim
