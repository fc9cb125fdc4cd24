// Whether an absolute move arrived, on a fake clock. Raw values as the camera answers them:
// pan in hundredths of a degree (18000 is 180.00), tilt hundredths below the horizon with
// 36000 - value above it (35000 is 10.00 up), zoom 0..65535 of the range (32768 is 50 %).
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <vector>

#include "command/GoToTracker.h"

namespace {

using namespace std::chrono_literals;
using Verdict = GoToTracker::Verdict;
using Clock = GoToTracker::Clock;
constexpr auto kPan = PositionAxis::Pan;
constexpr auto kTilt = PositionAxis::Tilt;
constexpr auto kZoom = PositionAxis::Zoom;

// One answer from the camera: which axis reported which raw value, and when.
struct Said {
  int ms;  // from the start; negative: before the go-to was sent
  PositionAxis axis;
  std::uint16_t raw;
};

// An axis given to aim(); the "an axis not sent is not judged" row shows that an answer for any
// other axis does not hold up the verdict.
struct Goal {
  PositionAxis axis;
  std::uint16_t raw;
};

// One row: the goals, the answers in time order, the instant check() is asked, and the verdict
// expected then.
struct TrackCase {
  const char* what;
  std::vector<Goal> goals;
  std::vector<Said> answers;
  int checkAt;  // ms from the start
  Verdict expected;
  // Read as degrees for pan and tilt and as percent of range for zoom: 33000 against 32768 is 232
  // / 65535, about 0.35 %, and 33200 is 432 off, about 0.66 %.
  double tolerance = 0.5;
};

// Lets gtest name a failing row by its description instead of printing its bytes.
void PrintTo(const TrackCase& c, std::ostream* os) {
  *os << c.what;
}

class Tracks : public ::testing::TestWithParam<TrackCase> {};

TEST_P(Tracks, ToTheVerdict) {
  const TrackCase& c = GetParam();
  // Ten seconds in, so the row that answers at -100 ms still has a valid time point, 9.9 s, before
  // the start.
  const Clock::time_point start{10s};
  // 2000 ms is how long one unchanged answer may last before NotReached (answers at 300 and 2300
  // ms reach it, 300 and 2200 do not); 30000 ms is the overall limit, reached at 30000 but not at
  // 29999.
  GoToTracker tracker(start, GoToTracker::Limits{c.tolerance, 2000ms, 30000ms});
  for (const Goal& g : c.goals) {
    tracker.aim(g.axis, g.raw);
  }
  for (const Said& s : c.answers) {
    // Distances wrap: pan 35970 against a goal of 0 is 0.30 degrees across north, and tilt 20
    // (0.20 down) against 35980 (0.20 up) is 0.40 degrees across the horizon.
    tracker.heard(s.axis, s.raw, start + std::chrono::milliseconds(s.ms));
  }
  // Silence alone does not give NotReached before the timeout: the row with one answer at 300 ms
  // is still Going at 20000 ms.
  EXPECT_EQ(tracker.check(start + std::chrono::milliseconds(c.checkAt)), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Tracks, ::testing::Values(
    TrackCase{"both axes at the goal",          {{kPan, 18000}, {kTilt, 35000}},
              {{300, kPan, 12000}, {600, kPan, 18000}, {900, kTilt, 35000}}, 900, Verdict::Arrived},
    TrackCase{"one axis there, one not yet",    {{kPan, 18000}, {kTilt, 35000}},
              {{300, kPan, 18000}, {600, kTilt, 0}}, 600, Verdict::Going},
    TrackCase{"0.49 degrees off is there",      {{kPan, 18000}}, {{300, kPan, 18049}}, 300, Verdict::Arrived},
    TrackCase{"0.51 degrees off is not",        {{kPan, 18000}}, {{300, kPan, 17949}}, 300, Verdict::Going},
    TrackCase{"pan across north: 359.70 to 0",  {{kPan, 0}}, {{300, kPan, 35970}}, 300, Verdict::Arrived},
    TrackCase{"tilt across the horizon",        {{kTilt, 35980}}, {{300, kTilt, 20}}, 300, Verdict::Arrived},
    TrackCase{"zoom 0.35 % off is there",       {{kZoom, 32768}}, {{300, kZoom, 33000}}, 300, Verdict::Arrived},
    TrackCase{"zoom 0.66 % off is not",         {{kZoom, 32768}}, {{300, kZoom, 33200}}, 300, Verdict::Going},
    TrackCase{"an axis not sent is not judged", {{kPan, 9000}}, {{300, kPan, 9000}, {300, kTilt, 9000}}, 300, Verdict::Arrived},
    TrackCase{"answers from before the start",  {{kPan, 9000}}, {{-100, kPan, 9000}}, 500, Verdict::Going},
    TrackCase{"a wider tolerance, settable",    {{kPan, 18000}}, {{300, kPan, 18150}}, 300, Verdict::Arrived, 2.0},
    TrackCase{"the same answer for 2 s",        {{kPan, 18000}},
              {{300, kPan, 4500}, {1300, kPan, 4500}, {2300, kPan, 4500}}, 2300, Verdict::NotReached},
    TrackCase{"the same answer for 1.9 s",      {{kPan, 18000}},
              {{300, kPan, 4500}, {2200, kPan, 4500}}, 2200, Verdict::Going},
    TrackCase{"silent while it moves",          {{kPan, 18000}}, {{300, kPan, 4500}}, 20000, Verdict::Going},
    TrackCase{"slow but changing",              {{kPan, 18000}},
              {{300, kPan, 4500}, {1800, kPan, 4600}, {3300, kPan, 4700}, {4800, kPan, 4800}}, 4800, Verdict::Going},
    TrackCase{"just before the timeout",        {{kPan, 18000}}, {}, 29999, Verdict::Going},
    TrackCase{"at the timeout",                 {{kPan, 18000}}, {}, 30000, Verdict::NotReached}));
// clang-format on

}  // namespace
