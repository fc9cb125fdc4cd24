// The answering virtual camera: its encoder against frames worked by hand from the published
// answer layouts (Pelco D sum = bytes 1..5 mod 256, Pelco P xor = bytes 0..6), and what it
// writes back, and when, in each fault mode, on times the test gives.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kelvarin-sim/Answers.h"
#include "kelvarin-sim/CommandLine.h"
#include "kelvarin-sim/Session.h"
#include "kelvarin-sim/Units.h"
#include "support/HexBytes.h"

namespace {

using namespace kelvarin::sim;

// One encoder row. The bytes are built when the value list is made, before any test runs, so an
// encoder that throws fails the whole suite rather than one row.
struct EncodeCase {
  const char* name;
  Bytes bytes;
  const char* expected;
};

class Encoder : public ::testing::TestWithParam<EncodeCase> {};

// The built bytes are compared as hex text, so a mismatch prints the two frames in the same spaced
// form the rows are written in.
TEST_P(Encoder, BuildsTheAnswerFrame) {
  EXPECT_EQ(::hexText(GetParam().bytes), GetParam().expected);
}

// Short aliases that keep each encoder row on one or two lines.
constexpr Wire D = Wire::PelcoD;
constexpr Wire P = Wire::PelcoP;

// The lambda turns each row's name into the test's name, so names must be unique and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Frames, Encoder,
    ::testing::Values(
        // 9000 = 23 28; 01 + 59 + 23 + 28 = A5.
        EncodeCase{"Pan90", positionAnswer(D, 1, Axis::Pan, 9000), "FF 01 00 59 23 28 A5"},
        // 1000 = 03 E8; 01 + 5B + 03 + E8 = 147.
        EncodeCase{"Tilt10Down", positionAnswer(D, 1, Axis::Tilt, 1000), "FF 01 00 5B 03 E8 47"},
        // 36000 - 1000 = 35000 = 88 B8; 01 + 5B + 88 + B8 = 19C.
        EncodeCase{"Tilt10Up", positionAnswer(D, 1, Axis::Tilt, 35000), "FF 01 00 5B 88 B8 9C"},
        // 01 + 5D + FF + FF = 25C.
        EncodeCase{"ZoomTele", positionAnswer(D, 1, Axis::Zoom, 65535), "FF 01 00 5D FF FF 5C"},
        // 35999 = 8C 9F; 59 + 59 + 8C + 9F = 1DD: an address equal to the reply code.
        EncodeCase{"Pan35999At59", positionAnswer(D, 0x59, Axis::Pan, 35999),
                   "FF 59 00 59 8C 9F DD"},
        // A0 ^ 59 ^ 23 ^ 28 ^ AF = 5D.
        EncodeCase{"PFramedPan90", positionAnswer(P, 0, Axis::Pan, 9000),
                   "A0 00 00 59 23 28 AF 5D"},
        // A0 ^ 5B ^ 5D ^ AF = 09.
        EncodeCase{"PFramedZoomAt5B", positionAnswer(P, 0x5B, Axis::Zoom, 0),
                   "A0 5B 00 5D 00 00 AF 09"},
        // The go-to FF 01 00 4B 46 50 E2 acknowledged by either rule.
        EncodeCase{"AckCommandSum", generalResponse(1, 0xE2, AckSum::Command), "FF 01 00 E2"},
        EncodeCase{"AckAddressSum", generalResponse(1, 0xE2, AckSum::Address), "FF 01 00 01"},
        // FF 08 00 4B 46 50 E9 with alarms 20: E9 + 20 = 109; 08 + 20 = 28.
        EncodeCase{"AckCommandSumAlarms", generalResponse(8, 0xE9, AckSum::Command, 0x20),
                   "FF 08 20 09"},
        EncodeCase{"AckAddressSumAlarms", generalResponse(8, 0xE9, AckSum::Address, 0x20),
                   "FF 08 20 28"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tilt raw values count from 0 one way and down from 36000 the other way. With the flag off, 10
// degrees down is 1000 and 10 up is 36000 - 1000 = 35000; with it on, the two swap. Each row is
// checked in both directions.
TEST(SimUnits, DegreesToTheWireAndBack) {
  struct Tilt {
    double degrees;  // up positive
    // The counting-direction flag passed to both conversions. Setting it swaps which sign of
    // degrees lands on the small raw values.
    bool negative;
    std::uint16_t raw;
  };
  // With the flag off, 90 down is 90 * 100 = 9000 and 90 up is 36000 - 9000 = 27000; zero is 0
  // whichever way it counts.
  for (const Tilt t : {Tilt{-10.0, false, 1000}, Tilt{10.0, false, 35000}, Tilt{0.0, false, 0},
                       Tilt{-90.0, false, 9000}, Tilt{90.0, false, 27000}, Tilt{10.0, true, 1000},
                       Tilt{-10.0, true, 35000}, Tilt{0.0, true, 0}}) {
    // The raw value must match exactly, while the way back only needs equality within a few ulps.
    EXPECT_EQ(tiltToRaw(t.degrees, t.negative), t.raw) << t.degrees << " " << t.negative;
    EXPECT_DOUBLE_EQ(tiltFromRaw(t.raw, t.negative), t.degrees) << t.raw << " " << t.negative;
  }
  // Pan is hundredths of a degree: 90 gives 9000.
  EXPECT_EQ(panToRaw(90.0), 9000);
  EXPECT_EQ(panToRaw(359.999), 0);  // rounds to a full turn, which is 0
  // Half of 65535 is 32767.5, which rounds up to 32768.
  EXPECT_EQ(zoomToRaw(50.0), 32768);
  EXPECT_EQ(zoomToRaw(100.0), 65535);
  EXPECT_DOUBLE_EQ(zoomFromRaw(65535), 100.0);
}

// One fault mode: frames sent at their times, and every write the camera makes by `until`.
struct Sent {
  // Time in seconds at which the frame is fed, and the frame as spaced hex.
  double at;
  const char* bytes;
};
struct Written {
  // Time at which the write is due, which is its own `at` and not the poll that released it, and
  // the bytes written.
  double at;
  const char* bytes;
};
struct FaultCase {
  const char* name;
  AnswerOptions options;
  std::vector<Sent> sent;
  std::vector<Written> written;
  // Mount options for the camera. Rows that leave this out get the default mount.
  Mount mount{};
  // Polling goes on to the later of this and the last frame's time. That lets delayed or periodic
  // writes after the last frame be counted.
  double until = 0.0;
};

// Lets gtest print a failing row as its name instead of dumping every field.
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class FaultModes : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultModes, WriteWhatTheCameraWould) {
  const FaultCase& c = GetParam();
  // Default report options. Only the answer options and the mount vary between rows.
  Session s({}, c.options, c.mount);
  // Polled every millisecond, as the program's loop would: a write must not come out early.
  constexpr double kStep = 0.001;
  std::vector<std::pair<double, Write>> writes;  // when it came out, and what
  // Kept across calls, so each millisecond is polled once and in rising order, however many frames
  // are fed.
  double polled = 0.0;
  // The 1e-12 slack stops float drift from skipping a step. Adding 0.001 ten times can land just
  // above 0.01, and without it the poll at exactly t would be lost.
  auto pollUntil = [&](double t) {
    for (; polled <= t + 1e-12; polled += kStep) {
      for (Write& w : s.due(polled)) {
        writes.emplace_back(polled, std::move(w));
      }
    }
  };
  // Before each frame, everything due up to one step earlier is drained at its own times. After
  // the frame is fed, what is due at that same instant is taken at once, so same-time echoes and
  // answers come out with the frame's time.
  for (const Sent& sent : c.sent) {
    pollUntil(sent.at - kStep);
    // The empty clock text only affects report lines, which this test does not check.
    s.feed(hex(sent.bytes), sent.at, "");
    for (Write& w : s.due(sent.at)) {
      writes.emplace_back(sent.at, std::move(w));
    }
  }
  // Needs at least one sent frame in every row, since it reads the last one.
  pollUntil(std::max(c.until, c.sent.back().at));
  // Counts must agree first, so the indexing below stays in range.
  ASSERT_EQ(writes.size(), c.written.size());
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const auto& [out, w] = writes[i];
    EXPECT_EQ(::hexText(w.bytes), c.written[i].bytes) << "write " << i;
    EXPECT_NEAR(w.at, c.written[i].at, 1e-9) << "write " << i;
    // Proves the write was not released before it was due. The poll time must be at or after the
    // write's due time.
    EXPECT_GE(out, w.at - 1e-9) << "write " << i << " came out early";
  }
  // With periodic reports on, a next report is always queued, so only rows without them can
  // require an empty queue.
  if (c.options.reportEvery == 0.0) {
    EXPECT_FALSE(s.nextWrite().has_value()) << "a write still waits";
  }
}

// Pelco D sum of bytes 1 to 5: 01 + 51 = 52, and likewise 01 + 53 = 54 for the tilt question and
// 01 for the stop.
const char* const kAskPan = "FF 01 00 51 00 00 52";
const char* const kAskTilt = "FF 01 00 53 00 00 54";
const char* const kStop = "FF 01 00 00 00 00 01";
// Turns answering on and leaves every other option at its default.
const AnswerOptions kAnswer{.answer = true};

INSTANTIATE_TEST_SUITE_P(
    Rows, FaultModes,
    ::testing::Values(
        FaultCase{"NothingWithoutAnswer", {}, {{0, kAskPan}, {0, "FF 01 00 4B 46 50 E2"}}, {}},
        FaultCase{"EchoAlone", {.echo = true}, {{0, kAskPan}}, {{0, kAskPan}}},
        FaultCase{"PanAfterTwoSecondsRight32",
                  kAnswer,
                  {{0, "FF 01 00 02 20 00 23"}, {2, kAskPan}},
                  {{2, "FF 01 00 59 19 00 73"}}},  // 64.00 deg = 6400 = 19 00
        FaultCase{"TiltTenDown",
                  kAnswer,
                  {{0, "FF 01 00 10 00 0A 1B"}, {1, kStop}, {1, kAskTilt}},
                  {{1, "FF 01 00 5B 03 E8 47"}}},
        FaultCase{"TiltTenDownCountedTheOtherWay",
                  kAnswer,
                  {{0, "FF 01 00 10 00 0A 1B"}, {1, kStop}, {1, kAskTilt}},
                  {{1, "FF 01 00 5B 88 B8 9C"}},
                  Mount{.tiltNegative = true}},
        FaultCase{"TiltTenUp",
                  kAnswer,
                  {{0, "FF 01 00 08 00 0A 13"}, {1, kStop}, {1, kAskTilt}},
                  {{1, "FF 01 00 5B 88 B8 9C"}}},
        FaultCase{"ZoomOneSecondTele",  // 20 % = 13107 = 33 33
                  kAnswer,
                  {{0, "FF 01 00 20 00 00 21"}, {1, kStop}, {1, "FF 01 00 55 00 00 56"}},
                  {{1, "FF 01 00 5D 33 33 C4"}}},
        FaultCase{"EchoComesFirst",
                  {.answer = true, .echo = true},
                  {{0, kAskPan}},
                  {{0, kAskPan}, {0, "FF 01 00 59 00 00 5A"}}},
        FaultCase{"Delay",
                  {.answer = true, .delay = 0.1},
                  {{0, kAskPan}},
                  {{0.1, "FF 01 00 59 00 00 5A"}},
                  Mount{},
                  0.2},
        FaultCase{"SplitAndKeptApart",  // the tilt answer waits for the pan answer's last piece
                  {.answer = true, .split = 3, .splitGap = 0.002},
                  {{0, "FF 01 00 51 00 00 52 FF 01 00 53 00 00 54"}},
                  {{0, "FF 01 00"},
                   {0.002, "59 00 00"},
                   {0.004, "5A"},
                   {0.004, "FF 01 00"},
                   {0.006, "5B 00 00"},
                   {0.008, "5C"}},
                  Mount{},
                  0.01},
        FaultCase{"MuteWhileMoving",  // 32.00 deg = 3200 = 0C 80
                  {.answer = true, .muteMoving = true},
                  {{0, "FF 01 00 02 20 00 23"}, {0.5, kAskPan}, {1, kStop}, {1, kAskPan}},
                  {{1, "FF 01 00 59 0C 80 E6"}}},
        FaultCase{"SecondCameraAnswersToo",
                  {.answer = true, .otherCamera = 2},
                  {{0, kAskPan}},
                  {{0, "FF 02 00 59 00 00 5B"}, {0, "FF 01 00 59 00 00 5A"}}},
        FaultCase{
            "ReportsUnasked",
            {.answer = true, .reportEvery = 1.0},
            {{0, kStop}},
            {{1, "FF 01 00 59 00 00 5A"}, {1, "FF 01 00 5B 00 00 5C"}, {1, "FF 01 00 5D 00 00 5E"}},
            Mount{},
            1.5},
        FaultCase{"GoToAcknowledged", kAnswer, {{0, "FF 01 00 4B 46 50 E2"}}, {{0, "FF 01 00 E2"}}},
        FaultCase{"GoToAcknowledgedAddressSum",
                  {.answer = true, .ackSum = AckSum::Address},
                  {{0, "FF 01 00 4B 46 50 E2"}},
                  {{0, "FF 01 00 01"}}},
        FaultCase{"AckAll",
                  {.answer = true, .ackAll = true},
                  {{0, kStop}, {0, "FF 01 00 08 00 20 29"}},
                  {{0, "FF 01 00 01"}, {0, "FF 01 00 29"}}},
        FaultCase{
            "AddressesLikeReplyCodes",
            kAnswer,
            {{0, "FF 59 00 51 00 00 AA"}, {0, "FF 08 00 51 00 00 59"}, {0, "FF 5B 00 53 00 00 AE"}},
            {{0, "FF 59 00 59 00 00 B2"},
             {0, "FF 08 00 59 00 00 61"},
             {0, "FF 5B 00 5B 00 00 B6"}}},
        FaultCase{"BroadcastNeverAnswers", kAnswer, {{0, "FF 00 00 51 00 00 51"}}, {}},
        FaultCase{"OnlyListedAddresses",
                  {.answer = true, .addresses = {1}},
                  {{0, "FF 02 00 51 00 00 53"}, {0, kAskPan}},
                  {{0, "FF 01 00 59 00 00 5A"}}},
        FaultCase{"DamagedQuestionUnanswered", kAnswer, {{0, "FF 01 00 51 00 00 53"}}, {}},
        FaultCase{"PelcoPFramingAnsweredInKindGoToNotAcknowledged",
                  kAnswer,
                  {{0, "A0 00 00 4B 23 28 AF 4F"}, {2, "A0 00 00 51 00 00 AF 5E"}},
                  {{2, "A0 00 00 59 23 28 AF 5D"}}},
        FaultCase{"GoToArrives",  // 90 deg at 64 deg/s: there in 1.4 s
                  kAnswer,
                  {{0, "FF 01 00 4B 23 28 97"}, {2, kAskPan}},
                  {{0, "FF 01 00 97"}, {2, "FF 01 00 59 23 28 A5"}}},
        FaultCase{"GoToIgnored",
                  kAnswer,
                  {{0, "FF 01 00 4B 23 28 97"}, {2, kAskPan}},
                  {{0, "FF 01 00 97"}, {2, "FF 01 00 59 00 00 5A"}},
                  Mount{.ignoresGoTo = true}}),
    [](const auto& info) { return std::string(info.param.name); });

// Twenty questions, alternating pan and tilt, are fed 10 ms apart. The fixed seed makes the random
// delays repeat from run to run. The test checks only that each answer is at least the base delay
// late, stays in order, and that at least one is later than that.
TEST(SimAnswers, JitterDelaysEachAnswerWithinItsRangeAndKeepsTheirOrder) {
  Session s({}, {.answer = true, .delay = 0.05, .jitter = 0.04, .seed = 7});
  std::vector<Write> writes;
  for (int i = 0; i < 20; ++i) {
    s.feed(hex(i % 2 == 0 ? kAskPan : kAskTilt), i * 0.01, "");
  }
  // A time far past the last question drains every queued answer in one call.
  for (Write& w : s.due(10.0)) {
    writes.push_back(std::move(w));
  }
  ASSERT_EQ(writes.size(), 20U);
  double spread = 0.0;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    // How late the answer is, measured from its own question's send time of i * 0.01.
    const double late = writes[i].at - static_cast<double>(i) * 0.01;
    // Byte 3 is the reply code, 59 for pan and 5B for tilt as in the encoder rows. Alternating
    // codes show the jitter did not reorder the answers.
    EXPECT_EQ(writes[i].bytes[3], i % 2 == 0 ? 0x59 : 0x5B) << i;  // still in order
    EXPECT_GE(late, 0.05 - 1e-9) << i;
    if (i > 0) {
      EXPECT_GE(writes[i].at, writes[i - 1].at) << i;
    }
    spread = std::max(spread, late - 0.05);
  }
  EXPECT_GT(spread, 0.0);  // the jitter is there
}

// The go-to and the pan question both come at time 0, and reports come every second. Draining to
// 1.0 gives the acknowledgement, the pan answer taken before any movement (so pan 0), and then one
// report for each of pan, tilt and zoom.
TEST(SimAnswers, AnswerLinesSayWhoAnsweredWhatAndWhetherAsked) {
  Session text({}, {.answer = true, .reportEvery = 1.0});
  text.feed(hex("FF 01 00 4B 46 50 E2"), 0, "");
  text.feed(hex(kAskPan), 0, "");
  std::vector<std::string> lines;
  for (const Write& w : text.due(1.0)) {
    // Every write drained here is an answer or a report, so each carries a reply to describe. The
    // assert stops before a missing one is dereferenced.
    ASSERT_TRUE(w.reply.has_value());
    lines.push_back(text.replyLine(*w.reply, 1.0, "12:00:01.234"));
  }
  // Two answers plus three reports.
  ASSERT_EQ(lines.size(), 5U);
  EXPECT_EQ(lines[0], "12:00:01.234 Pelco-D cam 1 answers: acknowledged [FF 01 00 E2]");
  EXPECT_EQ(lines[1], "12:00:01.234 Pelco-D cam 1 answers: pan 0 [FF 01 00 59 00 00 5A]");
  // By 1 s the go-to has turned it 64 degrees: 6400 = 19 00.
  EXPECT_EQ(lines[2], "12:00:01.234 Pelco-D cam 1 reports: pan 6400 [FF 01 00 59 19 00 73]");

  // In JSON form, the line's time comes from the time passed in and printed with six decimals, and
  // the empty clock text does not appear. The Pelco P address 0 is reported as cam 1.
  Session json({.json = true}, {.answer = true});
  // Pelco P xor: A0 ^ 51 ^ AF = 5E. The answer A0 ^ 59 ^ AF = 56 ends the expected bytes.
  json.feed(hex("A0 00 00 51 00 00 AF 5E"), 0.5, "");
  const std::vector<Write> writes = json.due(0.5);
  ASSERT_EQ(writes.size(), 1U);
  EXPECT_EQ(json.replyLine(*writes[0].reply, 0.5, ""),
            R"({"t":0.500000,"kind":"answer","protocol":"Pelco-P","cam":1,"address":0,)"
            R"("reply":"pan","value":0,"bytes":"A0 00 00 59 00 00 AF 56"})");
}

// Questions and go-to frames are decoded only when answering is on. A plain session reports the
// same tilt question as an unknown extended command.
TEST(SimAnswers, QuestionsAreFramesOfTheirOwnOnlyWhenAnswering) {
  Session answering({}, kAnswer);
  // `at(0)` throws if feeding produced no line, which fails the test instead of reading past an
  // empty vector.
  EXPECT_EQ(answering.feed(hex(kAskTilt), 0, "T").at(0), "T Pelco-D cam 1: ask tilt position");
  // Go-to data 46 50 is 18000, the pan in hundredths of a degree.
  EXPECT_EQ(answering.feed(hex("FF 01 00 4B 46 50 E2"), 0, "T").at(0),
            "T Pelco-D cam 1: go to pan 18000");
  // 8C A0 is 36000, one past the largest pan of 35999.
  EXPECT_EQ(answering.feed(hex("FF 01 00 4B 8C A0 78"), 0, "T").at(0),  // 36000
            "T Pelco-D cam 1: INVALID go-to pan 36000 out of range [FF 01 00 4B 8C A0 78]");
  EXPECT_EQ(answering.feed(hex("FF 01 00 4D 27 10 85"), 0, "T").at(0),  // 10000: no such tilt
            "T Pelco-D cam 1: INVALID go-to tilt 10000 out of range [FF 01 00 4D 27 10 85]");
  // One argument only, so answering stays at its default, which is off.
  Session plain({});
  EXPECT_EQ(plain.feed(hex(kAskTilt), 0, "T").at(0),
            "T Pelco-D cam 1: INVALID unknown extended command 53 [FF 01 00 53 00 00 54]");
}

struct ArgsCase {
  std::vector<std::string_view> args;
  // The exact error text expected. The empty string means the arguments must be accepted.
  const char* error;  // "" when accepted
};

// Each case parses into fresh options. Success must match an empty expected error, and the error
// text must match exactly, which also requires it to stay empty on success.
TEST(SimCommandLine, OptionsAreCheckedAndCombine) {
  const std::vector<ArgsCase> cases{
      {{"--answer", "--echo", "--split", "2", "--delay", "20", "--jitter", "5", "--reports", "500",
        "--other-camera", "0x59", "--answer-addresses", "1,0x5B", "--ack-sum", "address",
        "--tilt-negative", "--pan-limits", "10:350"},
       ""},
      {{"--echo"}, ""},
      {{"--delay", "20"}, "--delay needs --answer"},
      {{"--answer", "--split", "7"}, "--split: '7' is not a number of bytes from 1 to 6"},
      {{"--answer", "--ack-sum", "sum"}, "--ack-sum: 'sum' is not command or address"},
      {{"--answer", "--answer-addresses", "1,256"},
       "--answer-addresses: '1,256' is not a list of addresses 0..255"},
      {{"--pan-limits", "350:10"},
       "--pan-limits: '350:10' is not MIN:MAX degrees with 0 <= MIN < MAX < 360"},
      {{"--answer", "--delay"}, "--delay needs a value"},
  };
  for (const ArgsCase& c : cases) {
    Options options;
    std::string error;
    // Labels a failure by its first argument, so every case needs at least one.
    EXPECT_EQ(parseCommandLine(c.args, options, error), *c.error == '\0') << c.args.front();
    EXPECT_EQ(error, c.error);
  }
  Options options;
  std::string error;
  // The first case is parsed again so its combined values can be checked one by one.
  ASSERT_TRUE(parseCommandLine(cases[0].args, options, error));
  const AnswerOptions& a = options.answers;
  EXPECT_TRUE(a.answer && a.echo && options.mount.tiltNegative);
  EXPECT_EQ(a.split, 2U);
  // 20 on the command line becomes 0.02 seconds, so the option is taken in milliseconds; 500 for
  // reports likewise becomes 0.5 below.
  EXPECT_DOUBLE_EQ(a.delay, 0.02);
  EXPECT_DOUBLE_EQ(a.reportEvery, 0.5);
  // Hex forms such as 0x59 are accepted for addresses, both here and in the address list.
  EXPECT_EQ(a.otherCamera, 0x59);
  EXPECT_EQ(a.addresses, (std::vector<std::uint8_t>{1, 0x5B}));
  EXPECT_EQ(a.ackSum, AckSum::Address);
  ASSERT_TRUE(options.mount.panLimits.has_value());
  EXPECT_DOUBLE_EQ(options.mount.panLimits->max, 350.0);
}

}  // namespace
