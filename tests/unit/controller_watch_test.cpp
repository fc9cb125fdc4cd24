// How the controller source watches the controller in use: one with a device node is looked at
// when the node has input, and not while it rests; one without is polled; a node that goes away
// leaves the poll. SDL's virtual controller is real SDL; its node is a FIFO standing in for an
// evdev node (this machine can make no input device), readable at each change as the kernel's
// node is.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "input/pad/SdlControllers.h"
#include "support/EventLoop.h"
#include "support/SdlEnvironment.h"
#include "support/VirtualPad.h"

namespace {

using namespace std::chrono_literals;
using support::eventually;
using support::runFor;

class Recorder : public ControllerListener {
 public:
  void controllerTaken(const PadState& now) override { states.push_back(now); }
  void padChanged(const PadState& now) override { states.push_back(now); }
  void controllerLost() override { lost = true; }
  bool sawLeftX(std::int16_t x) const { return !states.empty() && states.back().sticks.leftX == x; }

  std::vector<PadState> states;
  bool lost = false;
};

class ControllerWatch : public ::testing::Test {
 protected:
  void attach(VirtualPad::Node node) {
    pad = std::make_unique<VirtualPad>(node);
    source = std::make_unique<SdlControllers>(SdlControllers::kPollInterval, VirtualPad::nodeOf);
    source->setListener(&recorder);
    ASSERT_TRUE(eventually([&] { return source->attached(); }));
  }
  // The looks the source makes while the pad rests for `rest`, after what it had to read.
  std::uint64_t looksAtRest(std::chrono::milliseconds rest) {
    runFor(100ms);
    const std::uint64_t before = source->looks();
    runFor(rest);
    return source->looks() - before;
  }

  Recorder recorder;
  std::unique_ptr<VirtualPad> pad;
  std::unique_ptr<SdlControllers> source;
};

TEST_F(ControllerWatch, ANodeBackedControllerIsLookedAtOnlyWhenItsNodeHasInput) {
  attach(VirtualPad::Node::WithNode);
  EXPECT_EQ(source->watch(), SdlControllers::Watch::DeviceNode);
  // At rest nothing wakes the looking thread but its hot-plug timeout, once a second: a poll
  // would have looked about 40 times.
  EXPECT_LE(looksAtRest(600ms), 1U);
  pad->stick(32767, 0);
  EXPECT_TRUE(eventually([&] { return recorder.sawLeftX(32767); }));
  pad->stick(0, 0);
  EXPECT_TRUE(eventually([&] { return recorder.sawLeftX(0); }));
}

TEST_F(ControllerWatch, AControllerWithoutANodeIsPolled) {
  attach(VirtualPad::Node::None);
  EXPECT_EQ(source->watch(), SdlControllers::Watch::Poll);
  EXPECT_GE(looksAtRest(600ms), 2U);
  pad->stick(32767, 0);
  EXPECT_TRUE(eventually([&] { return recorder.sawLeftX(32767); }));
}

TEST_F(ControllerWatch, ANodeThatGoesAwayLeavesThePoll) {
  attach(VirtualPad::Node::WithNode);
  ASSERT_EQ(source->watch(), SdlControllers::Watch::DeviceNode);
  pad->closeNode();
  EXPECT_TRUE(eventually([&] { return source->watch() == SdlControllers::Watch::Poll; }));
  // No node says so now: the poll alone sees the change.
  pad->stick(-32768, 0);
  EXPECT_TRUE(eventually([&] { return recorder.sawLeftX(-32768); }));
  EXPECT_FALSE(recorder.lost);
}

TEST_F(ControllerWatch, UnpluggedANodeBackedControllerIsLost) {
  attach(VirtualPad::Node::WithNode);
  pad->unplug();
  EXPECT_TRUE(eventually([&] { return recorder.lost && !source->attached(); }));
  EXPECT_EQ(source->watch(), SdlControllers::Watch::None);
}

}  // namespace
