// Whatever the line carries, cut anywhere: the reader never crashes, finds the same reports
// however the bytes are split, and reports only frames that were on the line, checksum and all.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "command/PositionReader.h"

namespace {

// The frame a report was read from, as the camera must have sent it.
std::vector<std::uint8_t> frameOf(const PositionReport& r) {
  const auto msb = static_cast<std::uint8_t>(r.raw >> 8);
  const auto lsb = static_cast<std::uint8_t>(r.raw & 0xFF);
  const std::uint8_t code = positionCodes(r.axis).reply;
  if (r.framing == PositionMode::PelcoDInP) {
    const std::uint8_t x = 0xA0 ^ r.address ^ code ^ msb ^ lsb ^ 0xAF;
    return {0xA0, r.address, 0x00, code, msb, lsb, 0xAF, x};
  }
  const auto sum = static_cast<std::uint8_t>(r.address + code + msb + lsb);
  return {0xFF, r.address, 0x00, code, msb, lsb, sum};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  // The first byte says where the stream is cut, the second what is asked and expected.
  const std::size_t step = data[0] % 13 + 1;
  const PositionReader::Question question{
      (data[1] & 1) != 0 ? PositionMode::PelcoDInP : PositionMode::PelcoD,
      static_cast<std::uint8_t>(data[1] >> 2), static_cast<PositionAxis>(data[1] % 3)};
  const std::span<const std::uint8_t> line(data + 2, size - 2);

  std::vector<PositionReport> whole;
  std::vector<PositionReport> pieces;
  PositionReader a;
  PositionReader b;
  for (PositionReader* r : {&a, &b}) {
    r->asked(question);
    r->expectAcknowledge(question.address, data[0]);
  }
  const PositionReader::Clock::time_point now{};
  a.feed(line, now, whole);
  for (std::size_t at = 0; at < line.size(); at += step) {
    b.feed(line.subspan(at, std::min(step, line.size() - at)), now, pieces);
  }
  if (whole != pieces || a.skipped() != b.skipped() || a.skipped() > line.size()) {
    std::abort();
  }
  int answers = 0;
  for (const PositionReport& r : whole) {
    answers += r.answersQuestion ? 1 : 0;
    if (r.kind != PositionReport::Kind::Position) {
      continue;
    }
    const std::vector<std::uint8_t> frame = frameOf(r);
    if (std::search(line.begin(), line.end(), frame.begin(), frame.end()) == line.end()) {
      std::abort();
    }
  }
  if (answers > 1) {
    std::abort();
  }
  // The quiet line afterwards may take a general response, nothing else.
  std::vector<PositionReport> late;
  a.quiet(now + std::chrono::seconds(1), late);
  if (late.size() > 1 || (!late.empty() && late[0].kind != PositionReport::Kind::Acknowledge)) {
    std::abort();
  }
  return 0;
}
