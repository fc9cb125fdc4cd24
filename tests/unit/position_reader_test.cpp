// The reader of the cameras' answers, on byte streams worked by hand from the Pelco D layout
// `FF addr c1 c2 d1 d2 sum` (sum of bytes 1..5 mod 256): ask pan 51, tilt 53, zoom 55; the
// answers 59, 5B, 5D carry the value big-endian. In Pelco P framing `A0 addr c1 c2 d1 d2 AF xor`
// (XOR of bytes 0..6). The general response is `FF addr alarms sum`.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "command/PositionReader.h"
#include "support/HexBytes.h"

namespace {

using namespace std::chrono_literals;
using Clock = PositionReader::Clock;
using Kind = PositionReport::Kind;
using Bytes = std::vector<std::uint8_t>;

constexpr PositionMode kD = PositionMode::PelcoD;
constexpr PositionMode kP = PositionMode::PelcoDInP;

PositionReport at(std::uint8_t address, PositionAxis axis, std::uint16_t raw, bool answers,
                  PositionMode framing = kD) {
  PositionReport r;
  r.framing = framing;
  r.address = address;
  r.axis = axis;
  r.raw = raw;
  r.answersQuestion = answers;
  return r;
}

PositionReport ack(std::uint8_t address, std::uint8_t alarms) {
  PositionReport r;
  r.kind = Kind::Acknowledge;
  r.address = address;
  r.alarms = alarms;
  return r;
}

struct Ack {
  std::uint8_t address;
  std::uint8_t commandSum;
};

struct Row {
  const char* name;
  std::optional<PositionReader::Question> question;
  std::optional<Ack> expected;      // a general response expected
  std::vector<const char*> chunks;  // what arrives, read by read
  bool quietAtEnd;                  // the line then falls quiet
  std::vector<PositionReport> reports;
  std::uint64_t skipped;
};

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

class Streams : public ::testing::TestWithParam<Row> {};

TEST_P(Streams, ReportWhatTheCamerasSaid) {
  const Row& row = GetParam();
  PositionReader reader;
  Clock::time_point now{};
  if (row.question) {
    // The panel wrote the question: its echo may come back.
    const int index =
        row.question->framing == kP ? row.question->address : row.question->address - 1;
    reader.wrote(positionQuestion(row.question->framing, index, row.question->axis).span(), now);
    reader.asked(*row.question);
  }
  if (row.expected) {
    reader.expectAcknowledge(row.expected->address, row.expected->commandSum);
  }
  std::vector<PositionReport> got;
  for (const char* chunk : row.chunks) {
    now += 1ms;
    const Bytes bytes = hex(chunk);
    reader.feed(bytes, now, got);
    reader.quiet(now, got);  // not quiet yet: the bytes have just come
  }
  if (row.quietAtEnd) {
    reader.quiet(now + 4ms, got);  // 3 characters at 9600 are 3.1 ms
  }
  EXPECT_EQ(got, row.reports);
  EXPECT_EQ(reader.skipped(), row.skipped);
}

const PositionReader::Question kPan1{kD, 0x01, PositionAxis::Pan};
const PositionReader::Question kTilt1{kD, 0x01, PositionAxis::Tilt};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Streams, ::testing::Values(
    Row{"pan_90", kPan1, {}, {"FF 01 00 59 23 28 A5"}, false,
        {at(1, PositionAxis::Pan, 9000, true)}, 0},
    Row{"tilt_10_down", kTilt1, {}, {"FF 01 00 5B 03 E8 47"}, false,
        {at(1, PositionAxis::Tilt, 1000, true)}, 0},
    Row{"tilt_10_up", kTilt1, {}, {"FF 01 00 5B 88 B8 9C"}, false,
        {at(1, PositionAxis::Tilt, 35000, true)}, 0},
    Row{"zoom_with_ff_inside", PositionReader::Question{kD, 1, PositionAxis::Zoom}, {},
        {"FF 01 00 5D FF 00 5D"}, false, {at(1, PositionAxis::Zoom, 0xFF00, true)}, 0},
    // The adapter's echo of the question is skipped whole, counted as neither.
    Row{"echo_then_answer", kPan1, {}, {"FF 01 00 51 00 00 52 FF 01 00 59 23 28 A5"}, false,
        {at(1, PositionAxis::Pan, 9000, true)}, 0},
    Row{"echo_alone", kPan1, {}, {"FF 01 00 51 00 00 52"}, true, {}, 0},
    Row{"split_anywhere", kPan1, {}, {"FF", "01 00", "59 23 28", "A5"}, false,
        {at(1, PositionAxis::Pan, 9000, true)}, 0},
    Row{"echo_split_into_the_answer", kPan1, {}, {"FF 01 00 51", "00 00 52 FF 01", "00 59 23 28 A5"},
        false, {at(1, PositionAxis::Pan, 9000, true)}, 0},
    // Another camera's answer is not the one asked for: it is its own report.
    Row{"another_address", kPan1, {}, {"FF 02 00 59 23 28 A6"}, false,
        {at(2, PositionAxis::Pan, 9000, false)}, 0},
    // A reply other than the question's is a report the camera sent by itself.
    Row{"another_reply_code", kPan1, {}, {"FF 01 00 5B 03 E8 47 FF 01 00 59 23 28 A5"}, false,
        {at(1, PositionAxis::Tilt, 1000, false), at(1, PositionAxis::Pan, 9000, true)}, 0},
    Row{"unasked", std::nullopt, {}, {"FF 01 00 59 23 28 A5"}, false,
        {at(1, PositionAxis::Pan, 9000, false)}, 0},
    // Addresses equal to a reply code, and 0x08 whose pan question's sum is 0x59.
    Row{"address_0x59", PositionReader::Question{kD, 0x59, PositionAxis::Pan}, {},
        {"FF 59 00 51 00 00 AA FF 59 00 59 23 28 FD"}, false,
        {at(0x59, PositionAxis::Pan, 9000, true)}, 0},
    Row{"address_0x5D_zoom", PositionReader::Question{kD, 0x5D, PositionAxis::Zoom}, {},
        {"FF 5D 00 5D 23 28 05"}, false, {at(0x5D, PositionAxis::Zoom, 9000, true)}, 0},
    Row{"address_0x08", PositionReader::Question{kD, 0x08, PositionAxis::Pan}, {},
        {"FF 08 00 51 00 00 59 FF 08 00 59 23 28 AC"}, false,
        {at(0x08, PositionAxis::Pan, 9000, true)}, 0},
    // Noise before and between is skipped to the next sync byte and counted.
    Row{"noise", kPan1, {}, {"00 12 FF 34 FF 01 00 59 23 28 A5 13"}, false,
        {at(1, PositionAxis::Pan, 9000, true)}, 5},
    Row{"a_broken_answer_then_a_good_one", kPan1, {},
        {"FF 01 00 59 23 28 A6 FF 01 00 59 23 28 A5"}, false,
        {at(1, PositionAxis::Pan, 9000, true)}, 7},
    Row{"broadcast_never_answers", std::nullopt, {}, {"FF 00 00 59 23 28 A4"}, false, {}, 0},
    // The general response: only while expected, only before a sync byte or a quiet line,
    // with either checksum rule.
    Row{"ack_address_rule_then_answer", kPan1, Ack{1, 0xE2},
        {"FF 01 00 01 FF 01 00 59 23 28 A5"}, false,
        {ack(1, 0), at(1, PositionAxis::Pan, 9000, true)}, 0},
    Row{"ack_command_rule_then_quiet", std::nullopt, Ack{1, 0xE2}, {"FF 01 04 E6"}, true,
        {ack(1, 4)}, 0},
    Row{"ack_not_yet_quiet", std::nullopt, Ack{1, 0xE2}, {"FF 01 04 E6"}, false, {}, 0},
    Row{"ack_unexpected", kPan1, {}, {"FF 01 00 01 FF 01 00 59 23 28 A5"}, false,
        {at(1, PositionAxis::Pan, 9000, true)}, 4},
    Row{"ack_without_sync_after", std::nullopt, Ack{1, 0xE2}, {"FF 01 00 01 12 34 56"}, true,
        {}, 7},
    Row{"ack_of_another_camera", std::nullopt, Ack{1, 0xE2}, {"FF 02 00 02"}, true, {}, 0},
    // An answer whose first four bytes pass as a general response is taken whole.
    Row{"seven_bytes_first", kPan1, Ack{1, 0x59}, {"FF 01 00 59 23 28 A5"}, true,
        {at(1, PositionAxis::Pan, 9000, true)}, 0},
    // The Pelco D codes in Pelco P frames; camera "1" is P address 0.
    Row{"pelco_p_framing", PositionReader::Question{kP, 0x00, PositionAxis::Pan}, {},
        {"A0 00 00 51 00 00 AF 5E A0 00 00 59 23 28 AF 5D"}, false,
        {at(0, PositionAxis::Pan, 9000, true, kP)}, 0},
    Row{"other_framing_is_no_answer", kPan1, {}, {"A0 00 00 59 23 28 AF 5D"}, false,
        {at(0, PositionAxis::Pan, 9000, false, kP)}, 0},
    Row{"pelco_p_broken_end", std::nullopt, {}, {"A0 00 00 59 23 28 AE 5C"}, false, {}, 8}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(PositionQuestion, FramesWorkedByHand) {
  EXPECT_EQ(hexText(positionQuestion(kD, 0, PositionAxis::Pan).span()), "FF 01 00 51 00 00 52");
  EXPECT_EQ(hexText(positionQuestion(kD, 0, PositionAxis::Tilt).span()), "FF 01 00 53 00 00 54");
  EXPECT_EQ(hexText(positionQuestion(kD, 0, PositionAxis::Zoom).span()), "FF 01 00 55 00 00 56");
  EXPECT_EQ(hexText(positionQuestion(kD, 7, PositionAxis::Pan).span()), "FF 08 00 51 00 00 59");
  EXPECT_EQ(hexText(positionQuestion(kP, 0, PositionAxis::Pan).span()), "A0 00 00 51 00 00 AF 5E");
  // Entry 256 would be D address 0, the broadcast: never asked. Off asks nothing.
  EXPECT_EQ(positionQuestion(kD, 255, PositionAxis::Pan).size, 0U);
  EXPECT_EQ(positionQuestion(PositionMode::Off, 0, PositionAxis::Pan).size, 0U);
}

// An answered question is over: the same reply again is the camera's own report.
TEST(PositionReader, AQuestionIsAnsweredOnce) {
  PositionReader reader;
  reader.asked(kPan1);
  std::vector<PositionReport> got;
  const Bytes answer = hex("FF 01 00 59 23 28 A5");
  reader.feed(answer, {}, got);
  reader.feed(answer, {}, got);
  ASSERT_EQ(got.size(), 2U);
  EXPECT_TRUE(got[0].answersQuestion);
  EXPECT_FALSE(got[1].answersQuestion);
}

TEST(PositionReader, CharacterTime) {
  EXPECT_EQ(PositionReader::charTimeOf(9600, 10), std::chrono::nanoseconds(1'041'666));
  EXPECT_EQ(PositionReader::charTimeOf(1200, 11), std::chrono::nanoseconds(9'166'666));
}

}  // namespace
