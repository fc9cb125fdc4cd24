// The virtual camera's decoder, against frames worked by hand from the published layouts:
// Pelco D sums bytes 1..5 mod 256, Pelco P XORs bytes 0..6.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

#include "kelvarin-sim/SimDecoder.h"
#include "support/HexBytes.h"

namespace kelvarin::sim {
// gtest finds this through argument-dependent lookup to print a Command when an EXPECT_EQ on two
// of them fails, so it has to sit in Command's own namespace. The uint8_t speeds and preset go
// through int{} so they print as numbers rather than as characters.
void PrintTo(const Command& c, std::ostream* os) {
  *os << "{kind " << static_cast<int>(c.kind) << " pan " << c.pan << " tilt " << c.tilt << " zoom "
      << c.zoom << " focus " << c.focus << " iris " << c.iris << " speeds " << int{c.panSpeed}
      << "/" << int{c.tiltSpeed} << " preset " << int{c.preset} << "}";
}
}  // namespace kelvarin::sim

namespace {

using namespace kelvarin::sim;
using Kind = Command::Kind;

// Joins frames and noise into one stream, in the order given, so the stream tests can build their
// input from the named frames below.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

// Everything the decoder makes of `bytes`, the quiet line at the end included.
std::vector<Event> decodeAll(const Bytes& bytes) {
  // A fresh decoder for each call, so no bytes held from one case can leak into the next.
  StreamDecoder decoder;
  std::vector<Event> events = decoder.feed(bytes);
  // flush() hands back whatever feed() still holds, so a frame whose ending is in doubt, or one
  // cut short, is reported too. The ABadFrame and AFrameCutShort tests below show both outcomes.
  std::vector<Event> rest = decoder.flush();
  events.insert(events.end(), rest.begin(), rest.end());
  return events;
}

// Every field these builders leave out keeps its default from Command{}, which is the value the
// Stop cases expect. Designated initializers must follow the declaration order of Command's
// members.
Command move(int pan, int tilt, std::uint8_t panSpeed = 0, std::uint8_t tiltSpeed = 0) {
  return Command{.pan = pan, .tilt = tilt, .panSpeed = panSpeed, .tiltSpeed = tiltSpeed};
}
Command lens(int zoom, int focus, int iris) {
  return Command{.zoom = zoom, .focus = focus, .iris = iris};
}
// Only kind and preset number are set, so a preset frame must decode with no motion, lens or speed
// values.
Command preset(Kind kind, std::uint8_t n) {
  return Command{.kind = kind, .preset = n};
}

// One well-formed frame: the hex text as sent, the wire and camera number it must decode to, and
// the whole command expected from it.
struct GoodCase {
  const char* name;
  const char* bytes;
  Wire wire;
  int camera;
  Command command;
};

class GoodFrames : public ::testing::TestWithParam<GoodCase> {};

// Each good frame must come out as exactly one Frame event. It must be valid, keep its original
// bytes, and carry a command that compares equal field by field.
TEST_P(GoodFrames, DecodeToTheirCommand) {
  const GoodCase& c = GetParam();
  const std::vector<Event> events = decodeAll(hex(c.bytes));
  // This is an ASSERT rather than an EXPECT, so a missing event stops the test before events[0] is
  // read.
  ASSERT_EQ(events.size(), 1U);
  const Frame* frame = std::get_if<Frame>(&events[0]);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->valid()) << frame->error;
  EXPECT_EQ(frame->wire, c.wire);
  EXPECT_EQ(frame->camera, c.camera);
  EXPECT_EQ(frame->bytes, hex(c.bytes));
  ASSERT_TRUE(frame->command.has_value());
  EXPECT_EQ(*frame->command, c.command);
}

constexpr Wire D = Wire::PelcoD;
constexpr Wire P = Wire::PelcoP;

// Pelco D frames are seven bytes: FF, the camera address as is, two command bytes, two data bytes
// and the sum. For Right32 the sum is 01+00+02+20+00 = 23. In FarCam255SumWraps the sum is
// FF+00+80+00+00 = 17F, and only the low byte 7F is kept. Focus near is bit 01 of the first
// command byte and far is bit 80 of the second. UpWhileZoomingTele ORs 08 and 20 into 28, and
// preset numbers ride in the second data byte.
INSTANTIATE_TEST_SUITE_P(
    PelcoD, GoodFrames,
    ::testing::Values(
        GoodCase{"Stop", "FF 01 00 00 00 00 01", D, 1, Command{}},
        GoodCase{"Right32", "FF 01 00 02 20 00 23", D, 1, move(1, 0, 32, 0)},
        GoodCase{"Left32", "FF 01 00 04 20 00 25", D, 1, move(-1, 0, 32, 0)},
        GoodCase{"Up32", "FF 01 00 08 00 20 29", D, 1, move(0, 1, 0, 32)},
        GoodCase{"Down32", "FF 01 00 10 00 20 31", D, 1, move(0, -1, 0, 32)},
        GoodCase{"LeftUp32", "FF 01 00 0C 20 20 4D", D, 1, move(-1, 1, 32, 32)},
        GoodCase{"RightDown16", "FF 01 00 12 10 10 33", D, 1, move(1, -1, 16, 16)},
        GoodCase{"Tele", "FF 01 00 20 00 00 21", D, 1, lens(1, 0, 0)},
        GoodCase{"Wide", "FF 01 00 40 00 00 41", D, 1, lens(-1, 0, 0)},
        GoodCase{"Far", "FF 01 00 80 00 00 81", D, 1, lens(0, 1, 0)},
        GoodCase{"NearCam2", "FF 02 01 00 00 00 03", D, 2, lens(0, -1, 0)},
        GoodCase{"IrisOpen", "FF 01 02 00 00 00 03", D, 1, lens(0, 0, 1)},
        GoodCase{"IrisClose", "FF 01 04 00 00 00 05", D, 1, lens(0, 0, -1)},
        GoodCase{"FarCam255SumWraps", "FF FF 00 80 00 00 7F", D, 255, lens(0, 1, 0)},
        GoodCase{"UpWhileZoomingTele", "FF 01 00 28 00 20 49", D, 1,
                 Command{.tilt = 1, .zoom = 1, .tiltSpeed = 32}},
        GoodCase{"SetPreset1", "FF 01 00 03 00 01 05", D, 1, preset(Kind::PresetSet, 1)},
        GoodCase{"GoToPreset1", "FF 01 00 07 00 01 09", D, 1, preset(Kind::PresetCall, 1)},
        GoodCase{"ClearPreset5", "FF 01 00 05 00 05 0B", D, 1, preset(Kind::PresetClear, 5)},
        GoodCase{"AutoIsClear71", "FF 01 00 05 00 47 4D", D, 1, preset(Kind::PresetClear, 71)}),
    [](const auto& info) { return std::string(info.param.name); });

// Pelco P frames are eight bytes: A0, the address, four command and data bytes, AF, and the XOR of
// the first seven. For Stop that XOR is A0 ^ AF = 0F. The address byte is one less than the
// camera, so 00 is camera 1 and FE is camera 255. Focus and iris bits sit in the first command
// byte in a different order from Pelco D: far 01, near 02, iris 04 and 08.
INSTANTIATE_TEST_SUITE_P(
    PelcoP, GoodFrames,
    ::testing::Values(
        GoodCase{"Stop", "A0 00 00 00 00 00 AF 0F", P, 1, Command{}},
        GoodCase{"Up32", "A0 00 00 08 00 20 AF 27", P, 1, move(0, 1, 0, 32)},
        GoodCase{"Right32", "A0 00 00 02 20 00 AF 2D", P, 1, move(1, 0, 32, 0)},
        GoodCase{"Left32", "A0 00 00 04 20 00 AF 2B", P, 1, move(-1, 0, 32, 0)},
        GoodCase{"Down32", "A0 00 00 10 00 20 AF 3F", P, 1, move(0, -1, 0, 32)},
        GoodCase{"RightUp40", "A0 00 00 0A 28 28 AF 05", P, 1, move(1, 1, 40, 40)},
        GoodCase{"DownLeft10Cam2", "A0 01 00 14 0A 0A AF 1A", P, 2, move(-1, -1, 10, 10)},
        GoodCase{"Tele", "A0 00 00 20 00 00 AF 2F", P, 1, lens(1, 0, 0)},
        GoodCase{"Wide", "A0 00 00 40 00 00 AF 4F", P, 1, lens(-1, 0, 0)},
        GoodCase{"Far", "A0 00 01 00 00 00 AF 0E", P, 1, lens(0, 1, 0)},
        GoodCase{"Near", "A0 00 02 00 00 00 AF 0D", P, 1, lens(0, -1, 0)},
        GoodCase{"IrisOpen", "A0 00 04 00 00 00 AF 0B", P, 1, lens(0, 0, 1)},
        GoodCase{"IrisClose", "A0 00 08 00 00 00 AF 07", P, 1, lens(0, 0, -1)},
        GoodCase{"FarCam255", "A0 FE 01 00 00 00 AF F0", P, 255, lens(0, 1, 0)},
        GoodCase{"SetPreset2", "A0 00 00 03 00 02 AF 0E", P, 1, preset(Kind::PresetSet, 2)},
        GoodCase{"GoToPreset1", "A0 00 00 07 00 01 AF 09", P, 1, preset(Kind::PresetCall, 1)},
        GoodCase{"AutoIsClear71", "A0 00 00 05 00 47 AF 4D", P, 1, preset(Kind::PresetClear, 71)}),
    [](const auto& info) { return std::string(info.param.name); });

// A frame of the right shape that must be refused: its bytes and the exact error text expected.
struct BadCase {
  const char* name;
  const char* bytes;
  const char* error;
};

class BadFrames : public ::testing::TestWithParam<BadCase> {};

// A refused frame must still come out as one Frame event rather than as noise. It keeps all its
// bytes and its error but carries no command.
TEST_P(BadFrames, AreReportedWithTheirFaultAndCarryNoCommand) {
  const BadCase& c = GetParam();
  const std::vector<Event> events = decodeAll(hex(c.bytes));
  ASSERT_EQ(events.size(), 1U);
  const Frame* frame = std::get_if<Frame>(&events[0]);
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->valid());
  EXPECT_FALSE(frame->command.has_value());
  EXPECT_EQ(frame->error, c.error);
  EXPECT_EQ(frame->bytes, hex(c.bytes));
}

// Each row breaks one rule. The rules are a wrong check byte, an unknown bit, an unknown extended
// command, data where a preset command has none, or two opposite directions at once. For DChecksum
// the sum is 01+08+20 = 29, not 2A; for PChecksum the XOR is A0^08^20^AF = 27, not 28. The lambda
// turns each case name into the test name, so names must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Both, BadFrames,
    ::testing::Values(
        BadCase{"DChecksum", "FF 01 00 08 00 20 2A", "bad checksum 2A, expected 29"},
        BadCase{"PChecksum", "A0 00 00 08 00 20 AF 28", "bad checksum 28, expected 27"},
        BadCase{"DCameraOnBit", "FF 01 08 00 00 00 09", "unknown command bits 08 in command 1"},
        BadCase{"DSenseBit", "FF 01 80 04 20 00 A5", "unknown command bits 80 in command 1"},
        BadCase{"DAuxCommand", "FF 01 00 09 00 01 0B", "unknown extended command 09"},
        BadCase{"DPresetWithData1", "FF 01 00 07 05 01 0E",
                "unexpected data 1 05 in a preset command"},
        BadCase{"DRightAndLeft", "FF 01 00 06 20 00 27", "right and left together"},
        BadCase{"DFarAndNear", "FF 01 01 80 00 00 82", "focus far and near together"},
        BadCase{"PData1Bit4", "A0 00 10 00 00 00 AF 1F", "unknown command bits 10 in data 1"},
        BadCase{"PData2Bit7", "A0 00 00 80 00 00 AF 8F", "unknown command bits 80 in data 2"},
        BadCase{"PUpAndDown", "A0 00 00 18 00 20 AF 37", "up and down together"},
        BadCase{"PIrisOpenAndClose", "A0 00 0C 00 00 00 AF 03", "iris open and close together"},
        BadCase{"PUnknownExtended", "A0 00 00 0B 00 01 AF 05", "unknown extended command 0B"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a stream came to: frames as (bytes, valid), and all noise bytes in order.
struct Reading {
  // Each frame as its raw bytes and whether it was valid, in order of arrival.
  std::vector<std::pair<Bytes, bool>> frames;
  // Noise from all Noise events is joined, so how the decoder splits noise into events does not
  // change the comparison.
  Bytes noise;
  friend bool operator==(const Reading&, const Reading&) = default;
};

// Anything that is not a Frame is read as Noise; std::get would throw if an event held some third
// kind.
Reading read(const std::vector<Event>& events) {
  Reading r;
  for (const Event& e : events) {
    if (const auto* f = std::get_if<Frame>(&e)) {
      r.frames.emplace_back(f->bytes, f->valid());
    } else {
      const Bytes& n = std::get<Noise>(e).bytes;
      r.noise.insert(r.noise.end(), n.begin(), n.end());
    }
  }
  return r;
}

// Frames that each pass their checksum, shared by the stream tests: seven bytes for Pelco D, eight
// for Pelco P.
const Bytes kDUp = hex("FF 01 00 08 00 20 29");
const Bytes kPUp = hex("A0 00 00 08 00 20 AF 27");
const Bytes kDAuto = hex("FF 01 00 05 00 47 4D");
const Bytes kPCall = hex("A0 00 00 07 00 01 AF 09");
const Bytes kDStop = hex("FF 01 00 00 00 00 01");
const Bytes kPStop = hex("A0 00 00 00 00 00 AF 0F");

TEST(SimStream, FramesTornAtAnyPointReadTheSameAsWhole) {
  const Bytes stream = join({kDUp, kPUp, hex("12 34"), kDAuto, kPCall});
  // One pass over the whole stream sets the reference: four valid frames and the two bytes of
  // noise between them.
  const Reading whole = read(decodeAll(stream));
  ASSERT_EQ(whole.frames.size(), 4U);
  EXPECT_EQ(whole.frames[0], std::make_pair(kDUp, true));
  EXPECT_EQ(whole.frames[3], std::make_pair(kPCall, true));
  EXPECT_EQ(whole.noise, hex("12 34"));

  // The loop cuts at every interior point of the 32-byte stream (7+8+2+7+8), from 1 to 31, so each
  // frame and the noise are torn at each of their positions. A new decoder per cut keeps one cut's
  // held bytes out of the next.
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    StreamDecoder decoder;
    std::vector<Event> events = decoder.feed(std::span(stream).first(cut));
    for (auto& e : decoder.feed(std::span(stream).subspan(cut))) {
      events.push_back(std::move(e));
    }
    // The last frame is a complete Pelco P frame, so feed alone must release it and leave nothing
    // held; no flush is called in this loop.
    EXPECT_FALSE(decoder.pending()) << "cut at " << cut;
    EXPECT_EQ(read(events), whole) << "cut at " << cut;
  }

  // The finest tear of all: one byte per feed call.
  StreamDecoder decoder;
  std::vector<Event> events;
  for (const std::uint8_t b : stream) {
    for (auto& e : decoder.feed(std::span(&b, 1))) {
      events.push_back(std::move(e));
    }
  }
  EXPECT_EQ(read(events), whole);
}

TEST(SimStream, HalfAFrameIsHeldUntilTheRestArrives) {
  StreamDecoder decoder;
  // Five of the eight bytes give no event and stay held.
  EXPECT_TRUE(decoder.feed(std::span(kPUp).first(5)).empty());
  EXPECT_TRUE(decoder.pending());
  // The other three bytes complete it as one valid frame, with no flush needed.
  const std::vector<Event> events = decoder.feed(std::span(kPUp).subspan(5));
  ASSERT_EQ(events.size(), 1U);
  EXPECT_TRUE(std::get<Frame>(events[0]).valid());
}

TEST(SimStream, GarbageBetweenFramesIsReportedAsNoiseInOrder) {
  const std::vector<Event> events =
      decodeAll(join({hex("00 55 AF 13"), kDStop, hex("FE 7E"), kPStop}));
  ASSERT_EQ(events.size(), 4U);
  // The leading garbage comes out as a single Noise event before the frame rather than byte by
  // byte, and so do the FE 7E bytes between the frames.
  EXPECT_EQ(std::get<Noise>(events[0]).bytes, hex("00 55 AF 13"));
  EXPECT_EQ(std::get<Frame>(events[1]).bytes, kDStop);
  EXPECT_EQ(std::get<Noise>(events[2]).bytes, hex("FE 7E"));
  EXPECT_EQ(std::get<Frame>(events[3]).bytes, kPStop);
  EXPECT_TRUE(std::get<Frame>(events[3]).valid());
}

TEST(SimStream, StraySyncBytesInGarbageDoNotSwallowTheNextFrame) {
  // The FF at offset 1 opens a candidate whose sum fails; the good frame at offset 5 inside it
  // shows the candidate was noise. The A0 has no AF six bytes on: no Pelco P frame either.
  const Reading d = read(decodeAll(join({hex("12 FF 34 A0 56"), kDUp})));
  EXPECT_EQ(d.noise, hex("12 FF 34 A0 56"));
  ASSERT_EQ(d.frames.size(), 1U);
  EXPECT_EQ(d.frames[0], std::make_pair(kDUp, true));

  // From either stray A0, the byte six places on is 00 or 20, not AF. So only the A0 at offset 2
  // opens a frame.
  const Reading p = read(decodeAll(join({hex("A0 A0"), kPUp})));
  EXPECT_EQ(p.noise, hex("A0 A0"));
  ASSERT_EQ(p.frames.size(), 1U);
  EXPECT_EQ(p.frames[0], std::make_pair(kPUp, true));
}

TEST(SimStream, ABadFrameHidingAStartByteWaitsForTheLineToTell) {
  // Address FF puts a possible start inside this damaged frame (its sum should be 27).
  const Bytes damaged = hex("FF FF 00 08 00 20 00");
  StreamDecoder decoder;
  // The second FF could open a frame that still lacks its last byte, so all seven bytes are held
  // instead of the damaged frame being reported at once.
  EXPECT_TRUE(decoder.feed(damaged).empty());
  EXPECT_TRUE(decoder.pending());
  // The stop frame's FF becomes the seventh byte of the candidate at offset 1. That candidate's
  // sum is 00+08+00+20+00 = 28, not FF, so the damaged frame comes out first with its error, then
  // the stop frame.
  const std::vector<Event> events = decoder.feed(kDStop);
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(std::get<Frame>(events[0]).bytes, damaged);
  EXPECT_EQ(std::get<Frame>(events[0]).error, "bad checksum 00, expected 27");
  EXPECT_EQ(std::get<Frame>(events[1]).bytes, kDStop);
  EXPECT_TRUE(std::get<Frame>(events[1]).valid());

  // Or the line goes quiet and it is reported as it stands.
  StreamDecoder quiet;
  EXPECT_TRUE(quiet.feed(damaged).empty());
  // flush settles the doubt by reporting the held bytes as one invalid Frame rather than noise,
  // and leaves nothing held.
  const std::vector<Event> flushed = quiet.flush();
  ASSERT_EQ(flushed.size(), 1U);
  EXPECT_FALSE(std::get<Frame>(flushed[0]).valid());
  EXPECT_FALSE(quiet.pending());
}

TEST(SimStream, AFrameCutShortIsNoiseOnceTheLineGoesQuiet) {
  StreamDecoder decoder;
  EXPECT_TRUE(decoder.feed(hex("55 FF 01 00")).size() == 1U);  // the 55 is known noise at once
  const std::vector<Event> events = decoder.flush();
  ASSERT_EQ(events.size(), 1U);
  // Three bytes that open a Pelco D frame but never complete it become Noise on flush, carrying a
  // reason text.
  EXPECT_EQ(std::get<Noise>(events[0]).bytes, hex("FF 01 00"));
  EXPECT_EQ(std::get<Noise>(events[0]).reason, "incomplete frame");
  // And the next frame reads normally.
  const std::vector<Event> next = decoder.feed(kPUp);
  ASSERT_EQ(next.size(), 1U);
  EXPECT_TRUE(std::get<Frame>(next[0]).valid());
}

}  // namespace
