// Frames worked by hand from the published Pelco D and Pelco P layouts:
//   Pelco D: FF addr c1 c2 d1 d2 sum(addr..d2) mod 256       (addr = camera number)
//   Pelco P: A0 addr d1 d2 d3 d4 AF xor(A0..AF)               (addr = camera number - 1)
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "command/CameraCommands.h"
#include "command/CameraMotion.h"
#include "convert/StrToInt.h"
#include "support/FakePanel.h"

namespace {

// These are the values the fake panel reports as its protocol selection. UnframedProtocols also
// feeds it -1 and 4, to show that any value other than 0 and 1 sends nothing.
constexpr int kPelcoD = 0;
constexpr int kPelcoP = 1;
constexpr int kB01 = 2;
constexpr int kSL = 3;
// Address selections are entry indices. Entry 0 is camera 1, which Pelco D sends as 0x01 and Pelco
// P, counting from zero, as 0x00. Entry 254 is camera 255, sent as 0xFF and 0xFE.
constexpr int kEntry1 = 0;
constexpr int kEntry255 = 254;

using Operation = std::function<void(CameraCommands&)>;

// Members are built in declaration order, so the panel, sink and record exist before the two
// command objects that take references to them. Commands and motion write the same record and the
// same sink.
struct Fixture {
  FakePanel panel;
  CapturingSink sink;
  TCommandRecord record;
  CameraCommands commands{panel, sink, record};
  CameraMotion motion{panel, sink, record};
};

// A table row holds the selections to set, the operation to run and the whole frame expected.
// Pelco D check for tele_255: entry 254 gives address FF, and FF + 00 + 20 + 00 + 00 = 11F, kept
// mod 256 as 1F.
struct FrameCase {
  const char* name;
  int protocol;
  int address;
  Operation operation;
  Bytes expected;  // empty: nothing may be written
};

// Lets gtest print a failing case by its name instead of dumping the lambda and the byte vector.
void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

// Each operation wraps one CameraCommands call, so the tables can hold the calls as values.
const Operation tele = [](CameraCommands& c) { c.Sendtele(); };
const Operation wide = [](CameraCommands& c) { c.Sendwide(); };
const Operation far = [](CameraCommands& c) { c.Sendfar(); };
const Operation nearOp = [](CameraCommands& c) { c.Sendnear(); };
const Operation open = [](CameraCommands& c) { c.Sendopen(); };
const Operation close = [](CameraCommands& c) { c.Sendclose(); };
const Operation stop = [](CameraCommands& c) { c.Sendstop(); };
const Operation setPreset = [](CameraCommands& c) { c.SendPreset(PresetAction::Set); };
const Operation callPreset = [](CameraCommands& c) { c.SendPreset(PresetAction::Call); };
const Operation clearPreset = [](CameraCommands& c) { c.SendPreset(PresetAction::Clear); };
const Operation autoOp = [](CameraCommands& c) { c.SendAuto(); };

class CommandFrames : public ::testing::TestWithParam<FrameCase> {};

// Each case sets the two selections and runs one operation. It then requires either exactly one
// frame equal to the expected bytes or an empty sink; Pelco D open and close are the empty cases.
TEST_P(CommandFrames, OneExactFrameOrNone) {
  const FrameCase& c = GetParam();
  Fixture f;
  f.panel.protocol = c.protocol;
  f.panel.address = c.address;
  c.operation(f.commands);
  if (c.expected.empty()) {
    EXPECT_TRUE(f.sink.frames.empty());
  } else {
    // This is an ASSERT rather than an EXPECT because reading frames[0] from an empty sink would
    // be out of range.
    ASSERT_EQ(f.sink.frames.size(), 1u);
    EXPECT_EQ(f.sink.frames[0], c.expected);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(PelcoD, CommandFrames, ::testing::Values(
    FrameCase{"tele_1",   kPelcoD, kEntry1,   tele,        {0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21}},
    FrameCase{"wide_1",   kPelcoD, kEntry1,   wide,        {0xFF, 0x01, 0x00, 0x40, 0x00, 0x00, 0x41}},
    FrameCase{"far_1",    kPelcoD, kEntry1,   far,         {0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81}},
    FrameCase{"near_1",   kPelcoD, kEntry1,   nearOp,      {0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}},
    FrameCase{"near_2",   kPelcoD, 1,         nearOp,      {0xFF, 0x02, 0x01, 0x00, 0x00, 0x00, 0x03}},
    FrameCase{"stop_1",   kPelcoD, kEntry1,   stop,        {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}},
    FrameCase{"set_1",    kPelcoD, kEntry1,   setPreset,   {0xFF, 0x01, 0x00, 0x03, 0x00, 0x01, 0x05}},
    FrameCase{"call_1",   kPelcoD, kEntry1,   callPreset,  {0xFF, 0x01, 0x00, 0x07, 0x00, 0x01, 0x09}},
    FrameCase{"clear_1",  kPelcoD, kEntry1,   clearPreset, {0xFF, 0x01, 0x00, 0x05, 0x00, 0x01, 0x07}},
    FrameCase{"auto_1",   kPelcoD, kEntry1,   autoOp,      {0xFF, 0x01, 0x00, 0x05, 0x00, 0x47, 0x4D}},
    FrameCase{"open_1",   kPelcoD, kEntry1,   open,        {}},
    FrameCase{"close_1",  kPelcoD, kEntry1,   close,       {}},
    FrameCase{"tele_255", kPelcoD, kEntry255, tele,        {0xFF, 0xFF, 0x00, 0x20, 0x00, 0x00, 0x1F}},
    FrameCase{"wide_255", kPelcoD, kEntry255, wide,        {0xFF, 0xFF, 0x00, 0x40, 0x00, 0x00, 0x3F}},
    FrameCase{"far_255",  kPelcoD, kEntry255, far,         {0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00, 0x7F}},
    FrameCase{"near_255", kPelcoD, kEntry255, nearOp,      {0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, 0x00}},
    FrameCase{"stop_255", kPelcoD, kEntry255, stop,        {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF}},
    FrameCase{"set_255",  kPelcoD, kEntry255, setPreset,   {0xFF, 0xFF, 0x00, 0x03, 0x00, 0x01, 0x03}},
    FrameCase{"call_255", kPelcoD, kEntry255, callPreset,  {0xFF, 0xFF, 0x00, 0x07, 0x00, 0x01, 0x07}},
    FrameCase{"clear_255",kPelcoD, kEntry255, clearPreset, {0xFF, 0xFF, 0x00, 0x05, 0x00, 0x01, 0x05}},
    FrameCase{"auto_255", kPelcoD, kEntry255, autoOp,      {0xFF, 0xFF, 0x00, 0x05, 0x00, 0x47, 0x4B}},
    FrameCase{"open_255", kPelcoD, kEntry255, open,        {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Pelco P puts the lens commands in other bits. Far and near are 01 and 02 in the first data byte,
// where Pelco D uses 0x80 in c2 and 01 in c1, and iris open and close (04, 08) have frames only
// here. Check for tele_255: A0 ^ FE ^ 20 ^ AF = D1.
INSTANTIATE_TEST_SUITE_P(PelcoP, CommandFrames, ::testing::Values(
    FrameCase{"tele_1",   kPelcoP, kEntry1,   tele,        {0xA0, 0x00, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x2F}},
    FrameCase{"wide_1",   kPelcoP, kEntry1,   wide,        {0xA0, 0x00, 0x00, 0x40, 0x00, 0x00, 0xAF, 0x4F}},
    FrameCase{"far_1",    kPelcoP, kEntry1,   far,         {0xA0, 0x00, 0x01, 0x00, 0x00, 0x00, 0xAF, 0x0E}},
    FrameCase{"near_1",   kPelcoP, kEntry1,   nearOp,      {0xA0, 0x00, 0x02, 0x00, 0x00, 0x00, 0xAF, 0x0D}},
    FrameCase{"open_1",   kPelcoP, kEntry1,   open,        {0xA0, 0x00, 0x04, 0x00, 0x00, 0x00, 0xAF, 0x0B}},
    FrameCase{"close_1",  kPelcoP, kEntry1,   close,       {0xA0, 0x00, 0x08, 0x00, 0x00, 0x00, 0xAF, 0x07}},
    FrameCase{"stop_1",   kPelcoP, kEntry1,   stop,        {0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F}},
    FrameCase{"set_1",    kPelcoP, kEntry1,   setPreset,   {0xA0, 0x00, 0x00, 0x03, 0x00, 0x01, 0xAF, 0x0D}},
    FrameCase{"call_1",   kPelcoP, kEntry1,   callPreset,  {0xA0, 0x00, 0x00, 0x07, 0x00, 0x01, 0xAF, 0x09}},
    FrameCase{"clear_1",  kPelcoP, kEntry1,   clearPreset, {0xA0, 0x00, 0x00, 0x05, 0x00, 0x01, 0xAF, 0x0B}},
    FrameCase{"auto_1",   kPelcoP, kEntry1,   autoOp,      {0xA0, 0x00, 0x00, 0x05, 0x00, 0x47, 0xAF, 0x4D}},
    FrameCase{"tele_255", kPelcoP, kEntry255, tele,        {0xA0, 0xFE, 0x00, 0x20, 0x00, 0x00, 0xAF, 0xD1}},
    FrameCase{"wide_255", kPelcoP, kEntry255, wide,        {0xA0, 0xFE, 0x00, 0x40, 0x00, 0x00, 0xAF, 0xB1}},
    FrameCase{"far_255",  kPelcoP, kEntry255, far,         {0xA0, 0xFE, 0x01, 0x00, 0x00, 0x00, 0xAF, 0xF0}},
    FrameCase{"near_255", kPelcoP, kEntry255, nearOp,      {0xA0, 0xFE, 0x02, 0x00, 0x00, 0x00, 0xAF, 0xF3}},
    FrameCase{"open_255", kPelcoP, kEntry255, open,        {0xA0, 0xFE, 0x04, 0x00, 0x00, 0x00, 0xAF, 0xF5}},
    FrameCase{"close_255",kPelcoP, kEntry255, close,       {0xA0, 0xFE, 0x08, 0x00, 0x00, 0x00, 0xAF, 0xF9}},
    FrameCase{"stop_255", kPelcoP, kEntry255, stop,        {0xA0, 0xFE, 0x00, 0x00, 0x00, 0x00, 0xAF, 0xF1}},
    FrameCase{"set_255",  kPelcoP, kEntry255, setPreset,   {0xA0, 0xFE, 0x00, 0x03, 0x00, 0x01, 0xAF, 0xF3}},
    FrameCase{"call_255", kPelcoP, kEntry255, callPreset,  {0xA0, 0xFE, 0x00, 0x07, 0x00, 0x01, 0xAF, 0xF7}},
    FrameCase{"clear_255",kPelcoP, kEntry255, clearPreset, {0xA0, 0xFE, 0x00, 0x05, 0x00, 0x01, 0xAF, 0xF5}},
    FrameCase{"auto_255", kPelcoP, kEntry255, autoOp,      {0xA0, 0xFE, 0x00, 0x05, 0x00, 0x47, 0xAF, 0xB3}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// With "B01" or "SL" selected nothing at all leaves the panel.
class UnframedProtocols : public ::testing::TestWithParam<int> {};

// Under any protocol other than Pelco D or P, every camera command, and a mouse press, tick and
// release of CameraMotion, must stay off the sink.
TEST_P(UnframedProtocols, SendNothingForAnyCommand) {
  Fixture f;
  f.panel.protocol = GetParam();
  for (const Operation& op :
       {tele, wide, far, nearOp, open, close, stop, setPreset, callPreset, clearPreset, autoOp}) {
    op(f.commands);
  }
  f.motion.Press(MoveInput::Mouse, Direction::Up);
  f.motion.Timer2Timer();
  f.motion.Release(MoveInput::Mouse);
  EXPECT_TRUE(f.sink.frames.empty());
}

// A Pelco P tele first fills the record. SendCommand under the unframed protocol must then leave
// those eight bytes exactly as they were.
TEST_P(UnframedProtocols, LeaveTheFramingBytesAlone) {
  Fixture f;
  f.panel.protocol = kPelcoP;
  f.commands.Sendtele();
  const TCommandRecord before = f.record;
  f.panel.protocol = GetParam();
  f.commands.SendCommand();
  EXPECT_EQ(f.record.Frame, before.Frame);
}

// Focus keeps its command bytes and clears its data bytes; a plain payload is still written.
TEST_P(UnframedProtocols, FocusClearsOnlyTheDataBytes) {
  Fixture f;
  // Every byte is nonzero, so any byte a focus call touches shows up.
  f.record.Frame = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  f.panel.protocol = GetParam();
  f.commands.Sendfar();
  EXPECT_EQ(f.record.Frame,
            (std::array<std::uint8_t, 8>{0x11, 0x22, 0x33, 0x44, 0, 0, 0x77, 0x88}));
  // Byte 4 is dirtied again, so Sendnear has to clear it itself rather than pass on far's zero.
  f.record.Frame[4] = 0x99;
  f.commands.Sendnear();
  EXPECT_EQ(f.record.Frame,
            (std::array<std::uint8_t, 8>{0x11, 0x22, 0x33, 0x44, 0, 0, 0x77, 0x88}));
  // Wide also writes its command bytes: 2 and 3 become 00 40, the c1 and c2 of the Pelco D wide
  // frame, while 4 and 5 stay zero.
  f.commands.Sendwide();
  EXPECT_EQ(f.record.Frame,
            (std::array<std::uint8_t, 8>{0x11, 0x22, 0x00, 0x40, 0, 0, 0x77, 0x88}));
  // None of these record changes reaches the sink.
  EXPECT_TRUE(f.sink.frames.empty());
}

// -1 and 4 lie outside the four protocol indices and must behave like B01 and SL.
INSTANTIATE_TEST_SUITE_P(Table, UnframedProtocols, ::testing::Values(kB01, kSL, -1, 4));

// Iris open and close have a frame only in Pelco P. Under the other protocols they must not touch
// the record at all, unlike focus, which clears its data bytes.
TEST(Iris, OutsidePelcoPLeavesTheRecordAsItWas) {
  for (const int protocol : {kPelcoD, kB01, kSL}) {
    Fixture f;
    f.record.Frame = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const TCommandRecord before = f.record;
    f.panel.protocol = protocol;
    f.commands.Sendopen();
    f.commands.Sendclose();
    EXPECT_EQ(f.record.Frame, before.Frame) << "protocol " << protocol;
    EXPECT_TRUE(f.sink.frames.empty()) << "protocol " << protocol;
  }
}

// Pairs the text in the preset box with the byte it must become at index 5 (d2) of a Pelco D call
// frame.
struct PresetCase {
  const char* text;
  std::uint8_t byte5;
};

class PresetNumbers : public ::testing::TestWithParam<PresetCase> {};

// Byte 5 takes the low eight bits of the box's value; zero and negative numbers are sent.
TEST_P(PresetNumbers, LowEightBitsInByteFive) {
  Fixture f;
  f.panel.protocol = kPelcoD;
  f.panel.preset = GetParam().text;
  f.commands.SendPreset(PresetAction::Call);
  ASSERT_EQ(f.sink.frames.size(), 1u);
  const std::uint8_t n = GetParam().byte5;
  // The checksum is recomputed with wraparound. For "-1" the sum 0x01 + 0x07 + 0xFF = 0x107 is
  // kept as 0x07.
  const auto sum = static_cast<std::uint8_t>(0x01 + 0x07 + n);
  EXPECT_EQ(f.sink.frames[0], (Bytes{0xFF, 0x01, 0x00, 0x07, 0x00, n, sum}));
}

// "257" becomes 0x01 and "-128" becomes 0x80, each the low eight bits of the value, and a leading
// plus sign is accepted.
INSTANTIATE_TEST_SUITE_P(Table, PresetNumbers,
                         ::testing::Values(PresetCase{"-1", 0xFF}, PresetCase{"0", 0x00},
                                           PresetCase{"128", 0x80}, PresetCase{"-128", 0x80},
                                           PresetCase{"+5", 0x05}, PresetCase{"257", 0x01}));

// The -1 case written out in full, with its checksum, so that a mistake in the recomputed sum
// above cannot hide a wrong frame.
TEST(PresetNumbers, MinusOneCallFrame) {
  Fixture f;
  f.panel.protocol = kPelcoD;
  f.panel.preset = "-1";
  f.commands.SendPreset(PresetAction::Call);
  ASSERT_EQ(f.sink.frames.size(), 1u);
  EXPECT_EQ(f.sink.frames[0], (Bytes{0xFF, 0x01, 0x00, 0x07, 0x00, 0xFF, 0x07}));
}

// A preset box that holds no integer raises the conversion error before anything changes.
TEST(PresetNumbers, TextThatIsNoIntegerChangesNothing) {
  // Empty text, letters, a fraction and a leading space are all refused.
  for (const char* text : {"", "abc", "1.5", " 1"}) {
    Fixture f;
    f.panel.protocol = kPelcoD;
    // A tele first leaves a known frame in the record and one frame in the sink, and the failed
    // call must leave both as they are.
    f.commands.Sendtele();
    const TCommandRecord before = f.record;
    f.panel.preset = text;
    EXPECT_THROW(f.commands.SendPreset(PresetAction::Set), EConvertError) << text;
    EXPECT_EQ(f.record.Frame, before.Frame) << text;
    EXPECT_EQ(f.sink.frames.size(), 1u) << text;
  }
}

// Protocol and address are read at every call, never cached.
TEST(SendCommand, ReadsTheSelectionsAtEachCall) {
  Fixture f;
  f.panel.protocol = kPelcoD;
  f.commands.Sendstop();
  f.panel.protocol = kPelcoP;
  f.panel.address = kEntry255;
  f.commands.Sendstop();
  f.panel.protocol = kPelcoD;
  f.panel.address = 1;
  f.commands.Sendstop();
  // Stop on entry 254 in Pelco P gives address FE and check A0 ^ FE ^ AF = F1. Entry 1 in Pelco D
  // is camera 2, so the sum is 02.
  ASSERT_EQ(f.sink.frames.size(), 3u);
  EXPECT_EQ(f.sink.frames[0], (Bytes{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(f.sink.frames[1], (Bytes{0xA0, 0xFE, 0x00, 0x00, 0x00, 0x00, 0xAF, 0xF1}));
  EXPECT_EQ(f.sink.frames[2], (Bytes{0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02}));
}

// The panel's shared record starts at zero and is the one the default operations use.
TEST(CommandRecord, SharedRecordStartsZeroAndIsTheDefault) {
  // The global record is read before this test's Sendtele writes into it.
  EXPECT_EQ(CommandRecord.Frame, (std::array<std::uint8_t, 8>{}));
  EXPECT_EQ(CommandRecord.HeldDirection, 0);
  FakePanel panel;
  CapturingSink sink;
  // The two-argument constructor is given no record, so the commands use the global CommandRecord,
  // and tele writes 0x20 into its byte 3.
  CameraCommands commands(panel, sink);
  commands.Sendtele();
  EXPECT_EQ(CommandRecord.Frame[3], 0x20);
  EXPECT_EQ(&commands.record(), &CommandRecord);
}

}  // namespace
