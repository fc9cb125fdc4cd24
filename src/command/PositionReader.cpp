/*
 * Builds position-question frames and turns the bytes read back from the line into position
 * reports and acknowledgements. wrote() remembers recent outgoing frames so that their echoes can
 * be recognised and dropped. feed() appends incoming bytes to a fixed buffer and calls parse(),
 * which repeatedly examines the byte at the buffer's start: an echo first, then a Pelco P frame, a
 * Pelco D frame, or a short acknowledgement. quiet() lets parse() settle a short frame once the
 * line has gone silent. report() keeps only well-formed position replies and marks whether each
 * answers the pending question.
 */
#include "command/PositionReader.h"

#include <algorithm>
#include <cstring>

#include "command/CommandRecord.h"
#include "command/Protocol.h"

namespace {

constexpr std::uint8_t kSyncD = 0xFF;
constexpr std::uint8_t kSyncP = 0xA0;
constexpr std::uint8_t kEndP = 0xAF;
constexpr std::size_t kAckLength = 4;
constexpr int kQuietChars = 3;
// An echo comes back within a frame's time or two; one not seen by then never will.
constexpr std::chrono::seconds kEchoLife{2};

bool sync(std::uint8_t b) {
  return b == kSyncD || b == kSyncP;
}

std::optional<PositionAxis> replyAxis(std::uint8_t code) {
  for (const PositionCodes& codes : kPositionCodes) {
    if (codes.reply == code) {
      return codes.axis;
    }
  }
  return std::nullopt;
}

}  // namespace

// Pelco D addresses start at 1 and Pelco P at 0: list index 0 is 1 under Pelco D and 0 under Pelco
// P. Index 255 under Pelco D casts to 0.
std::uint8_t wireAddress(PositionMode mode, int addressIndex) {
  return static_cast<std::uint8_t>(mode == PositionMode::PelcoDInP ? addressIndex
                                                                   : addressIndex + 1);
}

PositionFrame positionQuestion(PositionMode mode, int addressIndex, PositionAxis axis) {
  PositionFrame frame;
  // Off, or a Pelco D address of 0, returns the default-constructed frame and writes nothing.
  if (mode == PositionMode::Off ||
      (mode == PositionMode::PelcoD && wireAddress(mode, addressIndex) == 0)) {
    return frame;
  }
  // A record of its own: the panel's CommandRecord keeps its payload for the operations.
  TCommandRecord record;
  // Only the question code, in command 2, is set; the other payload bytes stay zero.
  record.Frame[3] = positionCodes(axis).query;
  const int protocol =
      static_cast<int>(mode == PositionMode::PelcoDInP ? Protocol::PelcoP : Protocol::PelcoD);
  const auto bytes = completeFrame(record, protocol, addressIndex);
  std::copy(bytes.begin(), bytes.end(), frame.bytes.begin());
  frame.size = bytes.size();
  return frame;
}

std::chrono::nanoseconds PositionReader::charTimeOf(int baudRate, int bitsPerByte) {
  using std::chrono::nanoseconds;
  // For example, 9600 baud at 10 bits per byte gives 1e9 * 10 / 9600 = 1,041,666 ns. A rate of 0
  // or less gives 0, and then any quiet() call with bytes waiting finishes them.
  return baudRate > 0 ? nanoseconds(std::int64_t{1'000'000'000} * bitsPerByte / baudRate)
                      : nanoseconds(0);
}

void PositionReader::wrote(std::span<const std::uint8_t> bytes, Clock::time_point now) {
  // Expired echoes are dropped first, even when the new bytes are not kept.
  std::erase_if(written_, [&](const Echo& e) { return now - e.at > kEchoLife; });
  if (bytes.empty() || bytes.size() > PositionFrame{}.bytes.size()) {
    return;
  }
  // At most kEchoes are kept; the oldest makes way.
  if (written_.size() >= kEchoes) {
    written_.erase(written_.begin());
  }
  Echo echo{{}, now};
  std::copy(bytes.begin(), bytes.end(), echo.frame.bytes.begin());
  echo.frame.size = bytes.size();
  written_.push_back(echo);
}

void PositionReader::feed(std::span<const std::uint8_t> bytes, Clock::time_point now,
                          std::vector<PositionReport>& out) {
  if (bytes.empty()) {
    return;
  }
  // Silence for quiet() is measured from the latest chunk received.
  lastByte_ = now;
  for (std::size_t at = 0; at < bytes.size();) {
    if (size_ == 0) {
      // Noise is skipped here, a run at a time, without touching the buffer.
      const auto* next = std::find_if(bytes.data() + at, bytes.data() + bytes.size(), sync);
      const auto skip = static_cast<std::size_t>(next - (bytes.data() + at));
      skipped_ += skip;
      at += skip;
      if (at == bytes.size()) {
        break;
      }
    }
    // Copies only what fits. parse() returns with the buffer full only after dropping a byte, so
    // each pass frees room and the loop ends.
    const std::size_t n = std::min(kBuffer - size_, bytes.size() - at);
    std::memcpy(buffer_.data() + size_, bytes.data() + at, n);
    size_ += n;
    at += n;
    parse(false, out);
  }
}

void PositionReader::quiet(Clock::time_point now, std::vector<PositionReport>& out) {
  // Waits three character times of silence before accepting a frame that may be cut short.
  if (size_ > 0 && now - lastByte_ >= kQuietChars * charTime_) {
    parse(true, out);
  }
}

void PositionReader::drop(std::size_t count) {
  count = std::min(count, size_);
  std::memmove(buffer_.data(), buffer_.data() + count, size_ - count);
  size_ -= count;
}

void PositionReader::parse(bool quiet, std::vector<PositionReport>& out) {
  while (size_ > 0) {
    // The whole run up to the next sync byte is dropped at once.
    if (!sync(buffer_[0])) {
      std::size_t skip = 1;
      while (skip < size_ && !sync(buffer_[skip])) {
        ++skip;
      }
      skipped_ += skip;
      drop(skip);
      continue;
    }
    switch (atSync(quiet, out)) {
      case Step::Wait:
        if (size_ < kBuffer) {
          return;
        }
        // A full buffer that still makes nothing: its first byte starts no frame.
        [[fallthrough]];
      case Step::Skip:
        ++skipped_;
        drop(1);
        break;
      case Step::Took:
        break;
    }
  }
}

PositionReader::Step PositionReader::echo() {
  for (auto it = written_.begin(); it != written_.end(); ++it) {
    // A prefix match waits for the rest of the echo. A full match drops it, along with every older
    // remembered echo.
    const std::size_t n = std::min(size_, it->frame.size);
    if (std::equal(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n),
                   it->frame.bytes.begin())) {
      if (n < it->frame.size) {
        return Step::Wait;
      }
      drop(it->frame.size);
      // What was written before it has come back already or never will.
      written_.erase(written_.begin(), it + 1);
      ++echoes_;
      return Step::Took;
    }
  }
  return Step::Skip;
}

bool PositionReader::acknowledgeAt(std::size_t size, bool quiet) const {
  // An acknowledgement counts only when one is expected, at least kAckLength bytes are buffered
  // and the address matches.
  if (!ack_ || size < kAckLength || buffer_[1] != ack_->address) {
    return false;
  }
  const auto alarms = buffer_[2];
  const auto sum = buffer_[3];
  // Either checksum form is accepted, modulo 256. For example, address 0x01 with alarms 0 passes
  // with a sum of 0x01.
  const bool summed = sum == static_cast<std::uint8_t>(ack_->commandSum + alarms) ||
                      sum == static_cast<std::uint8_t>(ack_->address + alarms);
  // What follows must be a sync byte, or nothing on a line quiet for long enough.
  const bool ended = size > kAckLength ? sync(buffer_[kAckLength]) : quiet;
  return summed && ended;
}

PositionReader::Step PositionReader::atSync(bool quiet, std::vector<PositionReport>& out) {
  const Step echoed = echo();
  if (echoed != Step::Skip) {
    return echoed;
  }
  const std::uint8_t* b = buffer_.data();
  if (b[0] == kSyncP) {
    // A Pelco P frame must end with the end byte at 6 and carry at 7 the XOR of bytes 0..6.
    if (size_ < kPelcoPFrameLength) {
      return Step::Wait;
    }
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < kPelcoPFrameLength - 1; ++i) {
      x ^= b[i];
    }
    if (b[6] != kEndP || x != b[7]) {
      return Step::Skip;
    }
    // The value is big-endian in bytes 4 and 5: 0x88, 0xB8 gives 35000.
    report(PositionMode::PelcoDInP, b[1], b[2], b[3], static_cast<std::uint16_t>(b[4] << 8 | b[5]),
           out);
    drop(kPelcoPFrameLength);
    return Step::Took;
  }
  if (size_ >= kPelcoDFrameLength) {
    const auto sum = static_cast<std::uint8_t>(b[1] + b[2] + b[3] + b[4] + b[5]);
    if (sum == b[6]) {
      report(PositionMode::PelcoD, b[1], b[2], b[3], static_cast<std::uint16_t>(b[4] << 8 | b[5]),
             out);
      drop(kPelcoDFrameLength);
      return Step::Took;
    }
  } else if (!quiet) {
    // The 7-byte frame is tried first: wait for it, or for the line to fall quiet.
    return Step::Wait;
  }
  // Reached when 7 bytes failed the Pelco D sum, or when fewer are held on a quiet line.
  if (acknowledgeAt(size_, quiet)) {
    PositionReport r;
    r.kind = PositionReport::Kind::Acknowledge;
    r.address = b[1];
    r.alarms = b[2];
    out.push_back(r);
    ack_.reset();
    drop(kAckLength);
    return Step::Took;
  }
  // With a full Pelco D length buffered and nothing matching, the sync byte is skipped; with fewer
  // bytes, parse() waits for more.
  return size_ >= kPelcoDFrameLength ? Step::Skip : Step::Wait;
}

void PositionReader::report(PositionMode framing, std::uint8_t address, std::uint8_t c1,
                            std::uint8_t c2, std::uint16_t value,
                            std::vector<PositionReport>& out) {
  const std::optional<PositionAxis> axis = replyAxis(c2);
  // Anything else well framed (another panel's command, a camera's own) is a frame, not noise.
  if (c1 != 0 || !axis || (framing == PositionMode::PelcoD && address == 0)) {
    return;
  }
  PositionReport r;
  r.framing = framing;
  r.address = address;
  r.axis = *axis;
  r.raw = value;
  // Matching framing, address and axis clears the pending question, so a repeated answer is not
  // marked again.
  r.answersQuestion = question_ && question_->framing == framing && question_->address == address &&
                      question_->axis == *axis;
  if (r.answersQuestion) {
    question_.reset();
  }
  out.push_back(r);
}
