/*
 * Decodes Pelco D and Pelco P frames and cuts a raw byte stream into frames and noise.
 * StreamDecoder::feed appends bytes to a held buffer, and drain walks it from the front, asking
 * examine for a verdict at each offset. Bytes that cannot start a frame gather as noise, a
 * complete candidate with a good checksum is decoded, and a bad-checksum candidate is kept as a
 * frame unless a good frame starts inside it. decodePelcoD and decodePelcoP check framing and
 * checksum, then fill the shared Fields layout so decodeCommand reads either protocol's bits with
 * one set of rules.
 */
#include "kelvarin-sim/SimDecoder.h"

#include <cstdio>

namespace kelvarin::sim {

namespace {

// Pelco D command 1 / Pelco P data 1: the lens bits.
constexpr std::uint8_t kDFocusNear = 0x01;
constexpr std::uint8_t kDIrisOpen = 0x02;
constexpr std::uint8_t kDIrisClose = 0x04;
constexpr std::uint8_t kPFocusFar = 0x01;
constexpr std::uint8_t kPFocusNear = 0x02;
constexpr std::uint8_t kPIrisOpen = 0x04;
constexpr std::uint8_t kPIrisClose = 0x08;

// Pelco D command 2 / Pelco P data 2: the same motion bits in both protocols.
constexpr std::uint8_t kRight = 0x02;
constexpr std::uint8_t kLeft = 0x04;
constexpr std::uint8_t kUp = 0x08;
constexpr std::uint8_t kDown = 0x10;
constexpr std::uint8_t kTele = 0x20;
constexpr std::uint8_t kWide = 0x40;
constexpr std::uint8_t kDFocusFar = 0x80;  // Pelco D only; bit 7 is unused in Pelco P

// With the lowest bit of the second command byte set, the frame is an extended command.
constexpr std::uint8_t kExtended = 0x01;
constexpr std::uint8_t kSetPreset = 0x03;
constexpr std::uint8_t kClearPreset = 0x05;
constexpr std::uint8_t kGoToPreset = 0x07;
constexpr std::uint8_t kGoToPan = 0x4B;
constexpr std::uint8_t kGoToTilt = 0x4D;
constexpr std::uint8_t kGoToZoom = 0x4F;
constexpr std::uint8_t kQueryPan = 0x51;
constexpr std::uint8_t kQueryTilt = 0x53;
constexpr std::uint8_t kQueryZoom = 0x55;

// The raw values a go-to may carry: pan hundredths of a degree below a full turn; tilt from
// the horizon down to straight down, or from straight up back to the horizon.
constexpr std::uint16_t kPanRawEnd = 36000;
constexpr std::uint16_t kTiltRawDown = 9000;
constexpr std::uint16_t kTiltRawUp = 27000;

std::string hex2(std::uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// +1 for `plus`, -1 for `minus`, 0 for neither; both at once is an error.
int axis(bool plus, bool minus, const char* what, std::string& error) {
  // Only the first clash is recorded, because error is written only while it is empty;
  // decodeCommand's later axis calls still run but cannot overwrite it.
  if (plus && minus) {
    if (error.empty()) {
      error = std::string(what) + " together";
    }
    return 0;
  }
  return plus ? 1 : (minus ? -1 : 0);
}

// The layout both protocols share once the lens byte, the motion byte and the two data bytes
// are picked out. `lensName`, `motionName`, `speedName` name the bytes in error texts.
struct Fields {
  std::uint8_t lens;
  std::uint8_t motion;
  std::uint8_t panSpeed;
  std::uint8_t tiltSpeed;
  // The lens and motion bits this protocol defines; any other set bit makes the frame an unknown
  // command.
  std::uint8_t knownLensBits;
  std::uint8_t knownMotionBits;
  const char* lensName;
  const char* panSpeedName;
  bool positions;
};

// The position commands, when the decoder reads them: false if `code` is none of them.
bool positionCommand(std::uint8_t code, const Fields& f, Command& c, std::string& error) {
  // Data 1 is the high byte and data 2 the low. Bytes 8C A0 give 140 × 256 + 160 = 36000, one past
  // the last accepted pan value.
  const auto value = static_cast<std::uint16_t>((f.panSpeed << 8) | f.tiltSpeed);
  switch (code) {
    case kQueryPan:
    case kQueryTilt:
    case kQueryZoom:
      c.kind = Command::Kind::Query;
      c.axis = code == kQueryPan ? Axis::Pan : (code == kQueryTilt ? Axis::Tilt : Axis::Zoom);
      return true;
    case kGoToPan:
    case kGoToTilt:
    case kGoToZoom:
      c.kind = Command::Kind::GoTo;
      c.axis = code == kGoToPan ? Axis::Pan : (code == kGoToTilt ? Axis::Tilt : Axis::Zoom);
      c.value = value;
      // Pan must stay below a full turn. Tilt rejects only values strictly between 9000 and 27000,
      // so both bounds themselves pass. The function still returns true, so the caller reports the
      // range error instead of trying the preset codes.
      if ((c.axis == Axis::Pan && value >= kPanRawEnd) ||
          (c.axis == Axis::Tilt && value > kTiltRawDown && value < kTiltRawUp)) {
        error = std::string("go-to ") + axisName(c.axis) + " " + std::to_string(value) +
                " out of range";
      }
      return true;
    default:
      return false;
  }
}

// An extended command is marked by bit 0 of the motion byte and needs an all-zero lens byte; the
// motion byte is then the whole command code. Otherwise the frame is a move. Undefined bits in
// either byte reject it, then each pair of opposite bits is read.
std::optional<Command> decodeCommand(const Fields& f, Wire wire, std::string& error) {
  Command c;
  if ((f.motion & kExtended) != 0) {
    if (f.lens != 0) {
      error = "unknown command bits " + hex2(f.lens) + " in " + f.lensName;
      return std::nullopt;
    }
    // positionCommand returns true even when it sets an error, so the error is checked before the
    // command is returned.
    if (f.positions && positionCommand(f.motion, f, c, error)) {
      if (!error.empty()) {
        return std::nullopt;
      }
      return c;
    }
    switch (f.motion) {
      case kSetPreset:
        c.kind = Command::Kind::PresetSet;
        break;
      case kClearPreset:
        c.kind = Command::Kind::PresetClear;
        break;
      case kGoToPreset:
        c.kind = Command::Kind::PresetCall;
        break;
      default:
        error = "unknown extended command " + hex2(f.motion);
        return std::nullopt;
    }
    // A preset command carries its number in the second data byte alone; a non-zero first data
    // byte is refused, so preset numbers run from 0 to 255.
    if (f.panSpeed != 0) {
      error = std::string("unexpected ") + f.panSpeedName + " " + hex2(f.panSpeed) +
              " in a preset command";
      return std::nullopt;
    }
    c.preset = f.tiltSpeed;
    return c;
  }
  const std::uint8_t unknownLens = f.lens & static_cast<std::uint8_t>(~f.knownLensBits);
  if (unknownLens != 0) {
    error = "unknown command bits " + hex2(unknownLens) + " in " + f.lensName;
    return std::nullopt;
  }
  const std::uint8_t unknownMotion = f.motion & static_cast<std::uint8_t>(~f.knownMotionBits);
  if (unknownMotion != 0) {
    error = "unknown command bits " + hex2(unknownMotion) + " in " +
            (wire == Wire::PelcoD ? "command 2" : "data 2");
    return std::nullopt;
  }
  // In Pelco D, focus far sits in the motion byte's top bit while focus near is in the lens byte;
  // Pelco P keeps both focus bits, and both iris bits, in the lens byte.
  const bool far = wire == Wire::PelcoD ? (f.motion & kDFocusFar) != 0 : (f.lens & kPFocusFar) != 0;
  const bool near =
      wire == Wire::PelcoD ? (f.lens & kDFocusNear) != 0 : (f.lens & kPFocusNear) != 0;
  const bool open = wire == Wire::PelcoD ? (f.lens & kDIrisOpen) != 0 : (f.lens & kPIrisOpen) != 0;
  const bool close =
      wire == Wire::PelcoD ? (f.lens & kDIrisClose) != 0 : (f.lens & kPIrisClose) != 0;
  c.pan = axis((f.motion & kRight) != 0, (f.motion & kLeft) != 0, "right and left", error);
  c.tilt = axis((f.motion & kUp) != 0, (f.motion & kDown) != 0, "up and down", error);
  c.zoom = axis((f.motion & kTele) != 0, (f.motion & kWide) != 0, "tele and wide", error);
  c.focus = axis(far, near, "focus far and near", error);
  c.iris = axis(open, close, "iris open and close", error);
  if (!error.empty()) {
    return std::nullopt;
  }
  c.panSpeed = f.panSpeed;
  c.tiltSpeed = f.tiltSpeed;
  return c;
}

bool isStart(std::uint8_t b) {
  return b == kPelcoDSync || b == kPelcoPStart;
}
std::size_t frameLength(std::uint8_t start) {
  return start == kPelcoDSync ? kPelcoDLength : kPelcoPLength;
}

// Pelco D sums bytes 1 to 5 and keeps the low eight bits, so address 01, commands 00 00 and data
// 20 20 need a checksum of 0x41. Pelco P XORs bytes 0 to 6.
bool checksumMatches(const std::uint8_t* frame) {
  if (frame[0] == kPelcoDSync) {
    unsigned sum = 0;
    for (std::size_t i = 1; i <= 5; ++i) {
      sum += frame[i];
    }
    return (sum & 0xFFU) == frame[6];
  }
  std::uint8_t x = 0;
  for (std::size_t i = 0; i <= 6; ++i) {
    x ^= frame[i];
  }
  return x == frame[7];
}

// A Pelco P start byte whose end byte is already known to be wrong starts nothing.
bool endByteWrong(const Bytes& buf, std::size_t at) {
  // The end byte can only be judged once the byte at offset 6 has arrived; before that, the start
  // byte stays a candidate.
  return buf[at] == kPelcoPStart && buf.size() - at > 6 && buf[at + 6] != kPelcoPEnd;
}

// Whether a complete frame with a matching checksum starts at `at`; empty when more bytes
// are needed to tell.
std::optional<bool> goodFrameAt(const Bytes& buf, std::size_t at) {
  if (!isStart(buf[at]) || endByteWrong(buf, at)) {
    return false;
  }
  if (buf.size() - at < frameLength(buf[at])) {
    return std::nullopt;
  }
  return checksumMatches(buf.data() + at);
}

enum class Verdict { Noise, NeedMore, Incomplete, Frame };

// Returns Noise when the byte at at cannot start a frame. Returns NeedMore, or Incomplete when
// final, when the frame would run past the buffer, and Frame when the checksum matches. On a bad
// checksum, every later offset inside the candidate is tried: a good frame there means the start
// byte was stray (Noise), otherwise the candidate is reported as a damaged Frame. If an inner
// candidate still lacks bytes, the verdict waits unless final.
Verdict examine(const Bytes& buf, std::size_t at, bool final) {
  if (!isStart(buf[at]) || endByteWrong(buf, at)) {
    return Verdict::Noise;
  }
  const std::size_t length = frameLength(buf[at]);
  if (buf.size() - at < length) {
    return final ? Verdict::Incomplete : Verdict::NeedMore;
  }
  if (checksumMatches(buf.data() + at)) {
    return Verdict::Frame;
  }
  // A bad checksum: either a damaged frame or a stray start byte in front of a real frame.
  for (std::size_t k = 1; k < length; ++k) {
    const std::optional<bool> good = goodFrameAt(buf, at + k);
    // When final, an inner candidate that cannot be completed counts as not good, and the scan
    // moves on.
    if (!good.has_value() && !final) {
      return Verdict::NeedMore;
    }
    if (good.value_or(false)) {
      return Verdict::Noise;
    }
  }
  return Verdict::Frame;
}

}  // namespace

const char* axisName(Axis axis) {
  switch (axis) {
    case Axis::Pan:
      return "pan";
    case Axis::Tilt:
      return "tilt";
    case Axis::Zoom:
      break;
  }
  return "zoom";
}

const char* wireName(Wire wire) {
  return wire == Wire::PelcoD ? "Pelco-D" : "Pelco-P";
}

int cameraNumber(Wire wire, std::uint8_t address) {
  return wire == Wire::PelcoD ? address : address + 1;
}

// The checksum is recomputed even though drain has already matched it, so a direct caller gets the
// received and expected values in the error text.
Frame decodePelcoD(std::span<const std::uint8_t, kPelcoDLength> bytes, bool positions) {
  Frame frame;
  frame.wire = Wire::PelcoD;
  frame.bytes.assign(bytes.begin(), bytes.end());
  frame.address = bytes[1];
  frame.camera = cameraNumber(frame.wire, frame.address);
  unsigned sum = 0;
  for (std::size_t i = 1; i <= 5; ++i) {
    sum += bytes[i];
  }
  const auto expected = static_cast<std::uint8_t>(sum & 0xFFU);
  if (expected != bytes[6]) {
    frame.error = "bad checksum " + hex2(bytes[6]) + ", expected " + hex2(expected);
    return frame;
  }
  const Fields fields{bytes[2],
                      bytes[3],
                      bytes[4],
                      bytes[5],
                      kDFocusNear | kDIrisOpen | kDIrisClose,
                      kRight | kLeft | kUp | kDown | kTele | kWide | kDFocusFar | kExtended,
                      "command 1",
                      "data 1",
                      positions};
  frame.command = decodeCommand(fields, frame.wire, frame.error);
  return frame;
}

Frame decodePelcoP(std::span<const std::uint8_t, kPelcoPLength> bytes, bool positions) {
  Frame frame;
  frame.wire = Wire::PelcoP;
  frame.bytes.assign(bytes.begin(), bytes.end());
  frame.address = bytes[1];
  frame.camera = cameraNumber(frame.wire, frame.address);
  std::uint8_t expected = 0;
  for (std::size_t i = 0; i <= 6; ++i) {
    expected ^= bytes[i];
  }
  // Framing is checked before the checksum, so a frame with both faults reports the framing error.
  if (bytes[0] != kPelcoPStart || bytes[6] != kPelcoPEnd) {
    frame.error = "bad start or end byte";
    return frame;
  }
  if (expected != bytes[7]) {
    frame.error = "bad checksum " + hex2(bytes[7]) + ", expected " + hex2(expected);
    return frame;
  }
  const Fields fields{bytes[2],
                      bytes[3],
                      bytes[4],
                      bytes[5],
                      kPFocusFar | kPFocusNear | kPIrisOpen | kPIrisClose,
                      kRight | kLeft | kUp | kDown | kTele | kWide | kExtended,
                      "data 1",
                      "data 3",
                      positions};
  frame.command = decodeCommand(fields, frame.wire, frame.error);
  return frame;
}

std::vector<Event> StreamDecoder::feed(std::span<const std::uint8_t> bytes) {
  held_.insert(held_.end(), bytes.begin(), bytes.end());
  return drain(false);
}

std::vector<Event> StreamDecoder::flush() {
  return drain(true);
}

// at advances past each byte or frame given out, and everything before it is erased at the end, so
// held_ is left starting at a possible frame start. Noise bytes pile up in noise_ and go out as
// one event just before the next frame or incomplete candidate, or at the end of the call, which
// keeps events in stream order.
std::vector<Event> StreamDecoder::drain(bool final) {
  std::vector<Event> out;
  auto emitNoise = [&] {
    if (!noise_.empty()) {
      out.emplace_back(Noise{std::move(noise_), "bytes outside any frame"});
      noise_.clear();
    }
  };
  std::size_t at = 0;
  while (at < held_.size()) {
    const Verdict verdict = examine(held_, at, final);
    // A frame that may still be completing stops the walk, and its bytes stay held for the next
    // feed or flush.
    if (verdict == Verdict::NeedMore) {
      break;
    }
    if (verdict == Verdict::Noise) {
      noise_.push_back(held_[at]);
      ++at;
      continue;
    }
    emitNoise();
    if (verdict == Verdict::Incomplete) {
      // Too short for any frame to start inside it either.
      out.emplace_back(Noise{Bytes(held_.begin() + static_cast<std::ptrdiff_t>(at), held_.end()),
                             "incomplete frame"});
      at = held_.size();
      break;
    }
    const std::uint8_t* start = held_.data() + at;
    // examine returns Frame only when the full length for this start byte is present, so each
    // fixed-size span stays inside held_.
    if (*start == kPelcoDSync) {
      out.emplace_back(decodePelcoD(
          std::span<const std::uint8_t, kPelcoDLength>(start, kPelcoDLength), positions_));
      at += kPelcoDLength;
    } else {
      out.emplace_back(decodePelcoP(
          std::span<const std::uint8_t, kPelcoPLength>(start, kPelcoPLength), positions_));
      at += kPelcoPLength;
    }
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(at));
  emitNoise();
  return out;
}

}  // namespace kelvarin::sim
