// What waits while a server has suspended the flow: per camera the latest move or stop, and
// every other block in order. Frames worked by hand from the Pelco D (sum of bytes 1-5) and
// Pelco P (XOR of bytes 0-6) layouts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/HeldFrames.h"
#include "support/HexBytes.h"

namespace {

using Bytes = HeldFrames::Bytes;

// One row: the blocks written while the flow is held, in order, and what take() must hand back.
struct HeldCase {
  const char* name;
  std::vector<const char*> written;
  std::vector<const char*> sent;
};

// clang-format off
const HeldCase kCases[] = {
    {"LatestMoveOvertakesOlderOnes",
     {"FF 01 00 08 00 20 29", "FF 01 00 10 00 20 31", "FF 01 00 00 00 00 01"},
     {"FF 01 00 00 00 00 01"}},
    {"PresetsAndAutoStayInOrder",
     {"FF 01 00 08 00 20 29", "FF 01 00 07 00 01 09", "FF 01 00 05 00 47 4D",
      "FF 01 00 00 00 00 01"},
     {"FF 01 00 07 00 01 09", "FF 01 00 05 00 47 4D", "FF 01 00 00 00 00 01"}},
    {"EachCameraKeepsItsOwnStop",
     {"FF 01 00 00 00 00 01", "FF 02 00 08 00 20 2A"},
     {"FF 01 00 00 00 00 01", "FF 02 00 08 00 20 2A"}},
    {"PelcoPMovesCollapseToo",
     {"A0 00 00 08 00 20 AF 27", "A0 00 00 00 00 00 AF 0F", "A0 00 00 03 00 01 AF 0D"},
     {"A0 00 00 00 00 00 AF 0F", "A0 00 00 03 00 01 AF 0D"}},
    {"AProtocolChangeIsAnotherTarget",
     {"FF 01 00 08 00 20 29", "A0 01 00 00 00 00 AF 0E"},
     {"FF 01 00 08 00 20 29", "A0 01 00 00 00 00 AF 0E"}},
    {"ABadChecksumIsNoMoveAndIsKept",
     {"FF 01 00 08 00 20 28", "FF 01 00 00 00 00 01"},
     {"FF 01 00 08 00 20 28", "FF 01 00 00 00 00 01"}},
    {"OtherBlocksAreKept",
     {"01 02 03", "FF 01 00 00 00 00 01 FF 01 00 00 00 00 01"},
     {"01 02 03", "FF 01 00 00 00 00 01 FF 01 00 00 00 00 01"}},
};
// clang-format on

class Held : public ::testing::TestWithParam<HeldCase> {};

// Each row's name becomes the test's name, so it must stay a valid gtest name made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Held, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Held, SendsWhatTheCameraNeeds) {
  HeldFrames held;
  for (const char* text : GetParam().written) {
    const Bytes block = hex(text);
    // Every block in the table must be accepted; only the bound test expects a refusal.
    ASSERT_TRUE(held.hold(block.data(), block.size())) << text;
  }
  std::vector<Bytes> expected;
  for (const char* text : GetParam().sent) {
    expected.push_back(hex(text));
  }
  // In ABadChecksumIsNoMoveAndIsKept the first frame ends in 28 while its bytes 1 to 5 sum to 29,
  // so it is not taken for a move and the stop after it does not replace it.
  EXPECT_EQ(held.take(), expected);
  // take() must leave nothing held behind.
  EXPECT_TRUE(held.empty());
}

TEST(HeldFrames, BoundedByBytesButAMoveAlwaysFitsWhereItsOlderOneWas) {
  HeldFrames held;
  const Bytes preset = hex("FF 01 00 07 00 01 09");
  const Bytes move = hex("FF 01 00 08 00 20 29");
  const Bytes stop = hex("FF 01 00 00 00 00 01");
  ASSERT_TRUE(held.hold(move.data(), move.size()));
  // Counts the held bytes; presets are added while one more still fits within kMaxBytes.
  std::size_t kept = move.size();
  while (kept + preset.size() <= HeldFrames::kMaxBytes) {
    ASSERT_TRUE(held.hold(preset.data(), preset.size()));
    kept += preset.size();
  }
  EXPECT_FALSE(held.hold(preset.data(), preset.size())) << "past the bound";
  // The stop replaces the held move and so reuses the move's bytes, which is why it is accepted
  // where another preset was refused.
  EXPECT_TRUE(held.hold(stop.data(), stop.size())) << "the stop takes the move's place";
  const std::vector<Bytes> out = held.take();
  // The stop goes to the end and the move is gone, so the first preset now leads.
  EXPECT_EQ(out.back(), stop);
  EXPECT_EQ(out.front(), preset);
}

}  // namespace
