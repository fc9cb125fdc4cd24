// The one owner of the camera's motion, as a table of situations: whatever input moved the camera
// and whatever ends the move or changes the target under it, the camera that moved gets its stop,
// in its own protocol, before anything goes to another. Frames worked by hand:
//   Pelco P: A0 <entry - 1> <data 1..4> AF <XOR of bytes 0..6>   (A0 ^ AF = 0F)
//   Pelco D: FF <entry> <command 1, 2, data 1, 2> <sum of bytes 1..5>
// UP is data 00 08 00 <tilt speed>; TELE 00 20 00 00; call preset 00 07 00 <number>.
#include <gtest/gtest.h>

#include <functional>

#include "command/CameraMotion.h"
#include "support/FakePanel.h"
#include "support/HexBytes.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPelcoD = 0;
constexpr int kB01 = 2;

const Bytes kUp1 = hex("A0 00 00 08 00 20 AF 27");  // Pelco P, entry 1, box 32
const Bytes kStop1 = hex("A0 00 00 00 00 00 AF 0F");
const Bytes kUp2 = hex("A0 01 00 08 00 20 AF 26");  // entry 2
const Bytes kStop2 = hex("A0 01 00 00 00 00 AF 0E");
const Bytes kUpD1 = hex("FF 01 00 08 00 20 29");
const Bytes kStopD1 = hex("FF 01 00 00 00 00 01");
const Bytes kTele1 = hex("A0 00 00 20 00 00 AF 2F");
const Bytes kCall2 = hex("A0 01 00 07 00 01 AF 08");     // preset 1 on entry 2
const Bytes kStickUp1 = hex("A0 00 00 08 00 05 AF 02");  // the stick's own tilt speed 5
const Bytes kTele2 = hex("A0 01 00 20 00 00 AF 2E");
const Bytes kStickUpTele1 = hex("A0 00 00 28 00 05 AF 22");  // up 5 with tele, one frame
const MoveSource kClient{MoveInput::Remote, 7};

// A line that can go down: frames written meanwhile are refused, as TComm refuses them.
struct Line : FrameSink {
  bool up = true;
  std::vector<Bytes> frames;
  bool write(std::span<const std::uint8_t> bytes) override {
    if (up) {
      frames.emplace_back(bytes.begin(), bytes.end());
    }
    return up;
  }
};

struct Fixture {
  FakePanel panel;
  Line line;
  TCommandRecord record;
  CameraMotion motion{panel, line, record};
};

struct Situation {
  const char* name;
  std::function<void(Fixture&)> run;
  std::vector<Bytes> frames;
};

void PrintTo(const Situation& situation, std::ostream* out) {
  *out << situation.name;
}

class Owner : public ::testing::TestWithParam<Situation> {};

TEST_P(Owner, TheCameraThatMovedGetsItsStop) {
  Fixture f;
  GetParam().run(f);
  EXPECT_EQ(f.line.frames, GetParam().frames);
}

void holdUp(Fixture& f) {
  f.motion.Press(MoveInput::Mouse, Direction::Up);
  f.motion.Timer2Timer();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Owner, ::testing::Values(
    Situation{"address_changed_under_a_hold", [](Fixture& f) {
        holdUp(f);
        f.panel.address = 1;
        f.motion.TargetChanged();
        f.motion.Timer2Timer();
        f.motion.Release(MoveInput::Mouse);
      }, {kUp1, kStop1, kUp2, kStop2}},
    Situation{"protocol_to_pelco_d", [](Fixture& f) {
        holdUp(f);
        f.panel.protocol = kPelcoD;
        f.motion.TargetChanged();
        f.motion.Timer2Timer();
        f.motion.Release(MoveInput::Mouse);
      }, {kUp1, kStop1, kUpD1, kStopD1}},
    // Nothing is sent under B01, but the Pelco P camera still gets its stop in Pelco P.
    Situation{"protocol_to_b01", [](Fixture& f) {
        holdUp(f);
        f.panel.protocol = kB01;
        f.motion.TargetChanged();
        f.motion.Timer2Timer();
        f.motion.Release(MoveInput::Mouse);
      }, {kUp1, kStop1}},
    Situation{"from_b01_back_to_pelco_p_under_a_hold", [](Fixture& f) {
        f.panel.protocol = kB01;
        holdUp(f);
        f.panel.protocol = 1;
        f.motion.TargetChanged();
        f.motion.Timer2Timer();
        f.motion.Release(MoveInput::Mouse);
      }, {kUp1, kStop1}},
    // Not told of the change (no list signal): the next frame to the new camera settles it.
    Situation{"a_preset_to_another_camera_stops_the_old_first", [](Fixture& f) {
        holdUp(f);
        f.motion.Release(MoveInput::Mouse);
        f.motion.StartLens(MoveInput::Mouse, LensCommand::Tele);
        f.panel.address = 1;
        f.motion.CallPreset(1);
      }, {kUp1, kStop1, kTele1, kStop1, kCall2}},
    Situation{"zoom_held_when_the_camera_changes", [](Fixture& f) {
        f.motion.StartLens(MoveInput::Mouse, LensCommand::Tele);
        f.panel.address = 1;
        f.motion.TargetChanged();
        f.motion.EndLens(MoveInput::Mouse);
      }, {kTele1, kStop1, kStop2}},
    Situation{"the_line_about_to_change", [](Fixture& f) {
        holdUp(f);
        f.motion.LineChanging();
        f.motion.Timer2Timer();
      }, {kUp1, kStop1, kUp1}},
    Situation{"the_stick_unplugged", [](Fixture& f) {
        f.motion.Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{0, 5});
        f.motion.EndInput(MoveInput::Stick);
        f.motion.Timer2Timer();
      }, {kStickUp1, kStop1}},
    Situation{"the_stick_unplugged_with_only_a_zoom_held", [](Fixture& f) {
        f.motion.StartLens(MoveInput::Stick, LensCommand::Tele);
        f.motion.EndInput(MoveInput::Stick);
      }, {kTele1, kStop1}},
    // The mouse took the hold: the stick going away leaves it alone.
    Situation{"the_stick_unplugged_after_the_mouse_took_over", [](Fixture& f) {
        f.motion.Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{0, 5});
        f.motion.Press(MoveInput::Mouse, Direction::Up);
        f.motion.EndInput(MoveInput::Stick);
        f.motion.Timer2Timer();
      }, {kStickUp1, kUp1}},
    Situation{"the_panel_ends_with_nothing_held", [](Fixture& f) {
        f.motion.EndAll();
      }, {}},
    Situation{"the_panel_ends_with_the_stick_out", [](Fixture& f) {
        f.motion.Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{0, 5});
        f.motion.EndAll();
        f.motion.Timer2Timer();
      }, {kStickUp1, kStop1}},
    // A stop the line refused stays owed to the camera that moved, whatever is selected when the
    // line is back.
    Situation{"a_stop_owed_across_a_lost_line", [](Fixture& f) {
        holdUp(f);
        f.line.up = false;
        f.motion.Release(MoveInput::Mouse);
        f.panel.address = 1;
        f.motion.TargetChanged();
        f.line.up = true;
        f.motion.LineBack();
      }, {kUp1, kStop1}},
    Situation{"a_line_back_with_nothing_owed_stops_the_selected_camera", [](Fixture& f) {
        f.panel.address = 1;
        f.motion.LineBack();
      }, {kStop2}},
    Situation{"a_line_back_under_a_hold_on_its_camera_goes_on", [](Fixture& f) {
        holdUp(f);
        f.line.up = false;
        f.motion.Timer2Timer();
        f.line.up = true;
        f.motion.LineBack();
        f.motion.Timer2Timer();
      }, {kUp1, kUp1}},
    // A zoom is not repeated at the ticks: held across a loss, it goes again when the line is back.
    Situation{"a_zoom_held_across_a_lost_line_goes_again", [](Fixture& f) {
        f.motion.StartLens(MoveInput::Keyboard, LensCommand::Tele);
        f.line.up = false;
        f.motion.Timer2Timer();
        f.line.up = true;
        f.motion.LineBack();
      }, {kTele1, kTele1}},
    Situation{"a_zoom_started_while_the_line_is_down_goes_when_it_is_back", [](Fixture& f) {
        f.line.up = false;
        f.motion.StartLens(kClient, LensCommand::Tele);
        f.line.up = true;
        f.motion.LineBack();
      }, {kTele1}},
    Situation{"a_zoom_held_across_a_loss_goes_after_the_stop_owed_to_another_camera", [](Fixture& f) {
        f.motion.StartLens(MoveInput::Stick, LensCommand::Tele);
        f.line.up = false;
        f.panel.address = 1;
        f.motion.TargetChanged();
        f.line.up = true;
        f.motion.LineBack();
      }, {kTele1, kStop1, kTele2}},
    Situation{"a_move_and_a_zoom_of_two_sources_held_across_a_loss", [](Fixture& f) {
        f.motion.Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{0, 5});
        f.motion.StartLens(kClient, LensCommand::Tele);
        f.line.up = false;
        f.motion.Timer2Timer();
        f.line.up = true;
        f.motion.LineBack();
      }, {kStickUp1, kStickUpTele1, kStickUpTele1}},
    // A change of port pending: the camera that moved on the line in use stops at once, and
    // nothing goes to the new camera (its address on the old port's bus) until the line is ready.
    Situation{"a_hold_waits_while_a_change_of_port_is_pending", [](Fixture& f) {
        holdUp(f);
        f.motion.LinePending();
        f.panel.address = 1;
        f.motion.TargetChanged();
        f.motion.Timer2Timer();
        f.motion.LineReady();
        f.motion.Timer2Timer();
        f.motion.Release(MoveInput::Mouse);
      }, {kUp1, kStop1, kUp2, kStop2}},
    Situation{"nothing_goes_while_a_change_of_port_is_pending_then_the_zoom", [](Fixture& f) {
        f.motion.LinePending();
        f.motion.CallPreset(1);
        f.motion.SendAuto();
        f.motion.Sendopen();
        f.motion.Sendstop();
        f.motion.StartLens(kClient, LensCommand::Tele);
        f.motion.LineReady();
        f.motion.LineReady();  // once only
      }, {kTele1}}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(MoveCap, AHoldLongerThanTheCapStopsAndStaysStoppedUntilPressedAgain) {
  Fixture f;
  auto now = CameraMotion::Clock::time_point{} + 1h;
  f.motion.setClock([&] { return now; });
  std::vector<MoveSource> capped;
  f.motion.setMoveCap(2s, [&](MoveSource source) { capped.push_back(source); });

  f.motion.Press(MoveInput::Mouse, Direction::Up);
  f.motion.Timer2Timer();
  now += 1900ms;
  f.motion.Timer2Timer();
  now += 100ms;
  f.motion.Timer2Timer();  // two seconds held: the stop
  f.motion.Timer2Timer();
  f.motion.Release(MoveInput::Mouse);  // the release says nothing more
  EXPECT_EQ(f.line.frames, (std::vector<Bytes>{kUp1, kUp1, kStop1}));
  EXPECT_EQ(capped, (std::vector<MoveSource>{MoveInput::Mouse}));

  f.motion.Press(MoveInput::Mouse, Direction::Up);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.line.frames.back(), kUp1);
}

TEST(MoveCap, ACappedStickIsIgnoredUntilItRests) {
  Fixture f;
  auto now = CameraMotion::Clock::time_point{} + 1h;
  f.motion.setClock([&] { return now; });
  f.motion.setMoveCap(1s, [](MoveSource) {});

  f.motion.Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{0, 5});
  now += 1s;
  f.motion.Timer2Timer();
  f.motion.Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{0, 6});  // still out: nothing
  f.motion.Timer2Timer();
  f.motion.Release(MoveInput::Stick);  // back at rest: nothing more either
  EXPECT_EQ(f.line.frames, (std::vector<Bytes>{kStickUp1, kStop1}));

  f.motion.Drive(MoveInput::Stick, Direction::Up, AxisSpeeds{0, 5});
  EXPECT_EQ(f.line.frames.back(), kStickUp1);
}

TEST(MoveCap, OffByDefault) {
  Fixture f;
  auto now = CameraMotion::Clock::time_point{} + 1h;
  f.motion.setClock([&] { return now; });
  holdUp(f);
  now += 24h;
  f.motion.Timer2Timer();
  EXPECT_EQ(f.line.frames, (std::vector<Bytes>{kUp1, kUp1}));
}

TEST(PendingPort, WhatIsRefusedMeanwhileSaysSo) {
  Fixture f;
  f.motion.LinePending();
  EXPECT_TRUE(f.motion.linePending());
  EXPECT_EQ(f.motion.CallPreset(1), MoveOutcome::LinkDown);
  EXPECT_EQ(f.motion.SendAuto(), MoveOutcome::LinkDown);
  EXPECT_EQ(f.motion.Drive(kClient, Direction::Up, AxisSpeeds{0, 5}), MoveOutcome::Held);
  EXPECT_TRUE(f.motion.HoldsMove(kClient));
  EXPECT_FALSE(f.motion.moving());
  f.motion.LineReady();
  EXPECT_FALSE(f.motion.linePending());
  EXPECT_EQ(f.motion.CallPreset(1), MoveOutcome::Sent);
  EXPECT_EQ(f.line.frames, (std::vector<Bytes>{hex("A0 00 00 07 00 01 AF 09")}));
}

}  // namespace
