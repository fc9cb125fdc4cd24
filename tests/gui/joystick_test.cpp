// A game controller on the real window: SDL's own virtual game controller (real SDL, no
// mock), found by the panel as it finds a USB pad, and the panel's port on a pseudo-terminal.
// Frames worked by hand from the protocol:
//   Pelco P: A0 <address index> <data 1..4> AF <XOR of bytes 0..6>   (A0 ^ AF = 0F)
//   Pelco D: FF <address> <command 1, 2, data 1, 2> <sum of bytes 1..5>
// A move's data are 00 <bits> <pan speed> <tilt speed>; bits: right 02, left 04, up 08, down 10.
// An axis at a = |value| / 32767 past the dead zone d goes at round(1 + (box - 1) x (a - d) /
// (1 - d)): 4916 is just past the edge (1), 16384 half deflection (box 32: round(1 + 31 x
// 0.41178) = 14 = 0E), 32767 full (the box's value).
#include <SDL.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <vector>

#include "input/pad/JoystickSettings.h"
#include "input/pad/PadMapping.h"
#include "input/pad/SdlControllers.h"
#include "platform/Settings.h"
#include "support/GuiSupport.h"
#include "support/HexBytes.h"
#include "support/SdlEnvironment.h"
#include "support/VirtualPad.h"

namespace {

using namespace std::chrono_literals;
using gui::Bytes;
using gui::concat;
using gui::kMoreThanATick;

const Bytes kStopP = hex("A0 00 00 00 00 00 AF 0F");
const Bytes kRightFull = hex("A0 00 00 02 20 00 AF 2D");  // box 32
const Bytes kLeftFull = hex("A0 00 00 04 20 00 AF 2B");
const Bytes kUpBox = hex("A0 00 00 08 00 20 AF 27");  // the mouse's UP at the box's 32

class Joystick : public ::testing::Test {
 protected:
  // The controller goes in first, so the panel finds it at once.
  void attach(const StickSettings& settings = {}, const PadMap& buttons = {}) {
    pad = std::make_unique<VirtualPad>();
    auto source = std::make_unique<SdlControllers>();
    controllers = source.get();
    panel.form1->attachController(std::move(source), settings, buttons);
    ASSERT_TRUE(gui::eventually([&] { return controllers->attached(); }));
    EXPECT_EQ(controllers->watch(), SdlControllers::Watch::Poll);  // a virtual pad has no node
  }
  void logIn() {
    panel.logIn();
    ASSERT_TRUE(gui::eventually([&] { return panel.form1->isEnabled(); }));
  }
  void setBox(const char* text) { panel.in1<QLineEdit>("Edit2")->setText(text); }
  // The box changed behind the window's back (its own check not run), as only the stick sees.
  void setBoxQuietly(const char* text) {
    QLineEdit* box = panel.in1<QLineEdit>("Edit2");
    const QSignalBlocker blocker(box);
    box->setText(text);
  }

  // A move was seen; the stick is let go: a tick may repeat the move once before the stop,
  // and then nothing comes.
  void expectStopAfter(const Bytes& move, const Bytes& stop = kStopP) {
    const Bytes rest = panel.quiet(kMoreThanATick);
    EXPECT_TRUE(rest == stop || rest == concat({move, stop}))
        << "got " << rest.size() << " bytes after the move";
  }

  gui::Panel panel;
  std::unique_ptr<VirtualPad> pad;
  SdlControllers* controllers = nullptr;
};

struct DeflectionCase {
  const char* name;
  int protocol;
  int address;
  const char* box;
  StickSettings settings;
  std::int16_t x;
  std::int16_t y;
  Bytes move;
  Bytes stop;
};

void PrintTo(const DeflectionCase& c, std::ostream* out) {
  *out << c.name;
}

class Deflection : public Joystick, public ::testing::WithParamInterface<DeflectionCase> {};

TEST_P(Deflection, MovesAtOnceAndStopsAtRest) {
  const DeflectionCase& c = GetParam();
  attach(c.settings);
  logIn();
  panel.in1<QComboBox>("protocol")->setCurrentIndex(c.protocol);
  panel.in1<QComboBox>("address")->setCurrentIndex(c.address);
  setBox(c.box);
  pad->stick(c.x, c.y);
  EXPECT_EQ(panel.frames(c.move.size()), c.move);
  pad->stick(0, 0);
  expectStopAfter(c.move, c.stop);
}

const StickSettings kPlain{};
const StickSettings kInvertPan{0.15, true, false};
const StickSettings kInvertTilt{0.15, false, true};
const Bytes kStopD1 = hex("FF 01 00 00 00 00 01");

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Deflection, ::testing::Values(
    DeflectionCase{"right",           1, 0, "32", kPlain, 32767,  0,      kRightFull, kStopP},
    DeflectionCase{"left",            1, 0, "32", kPlain, -32768, 0,      kLeftFull, kStopP},
    DeflectionCase{"up",              1, 0, "32", kPlain, 0,      -32768, hex("A0 00 00 08 00 20 AF 27"), kStopP},
    DeflectionCase{"down",            1, 0, "32", kPlain, 0,      32767,  hex("A0 00 00 10 00 20 AF 3F"), kStopP},
    DeflectionCase{"left_up",         1, 0, "32", kPlain, -32768, -32768, hex("A0 00 00 0C 20 20 AF 03"), kStopP},
    DeflectionCase{"left_down",       1, 0, "32", kPlain, -32768, 32767,  hex("A0 00 00 14 20 20 AF 1B"), kStopP},
    DeflectionCase{"right_up",        1, 0, "32", kPlain, 32767,  -32768, hex("A0 00 00 0A 20 20 AF 05"), kStopP},
    DeflectionCase{"right_down_half", 1, 0, "32", kPlain, 16384,  16384,  hex("A0 00 00 12 0E 0E AF 1D"), kStopP},
    DeflectionCase{"up_half",         1, 0, "32", kPlain, 0,      -16384, hex("A0 00 00 08 00 0E AF 09"), kStopP},
    DeflectionCase{"own_axis_speeds", 1, 0, "32", kPlain, 32767,  14000,  hex("A0 00 00 12 20 0B AF 36"), kStopP},
    DeflectionCase{"near_an_axis",    1, 0, "32", kPlain, 32767,  13000,  kRightFull, kStopP},
    DeflectionCase{"dead_zone_edge",  1, 0, "32", kPlain, 4916,   0,      hex("A0 00 00 02 01 00 AF 0C"), kStopP},
    DeflectionCase{"box_64",          1, 0, "64", kPlain, 32767,  0,      hex("A0 00 00 02 40 00 AF 4D"), kStopP},
    DeflectionCase{"box_0",           1, 0, "0",  kPlain, 32767,  0,      hex("A0 00 00 02 00 00 AF 0D"), kStopP},
    DeflectionCase{"box_1_half",      1, 0, "1",  kPlain, 16384,  0,      hex("A0 00 00 02 01 00 AF 0C"), kStopP},
    DeflectionCase{"box_64_half",     1, 0, "64", kPlain, 16384,  0,      hex("A0 00 00 02 1B 00 AF 16"), kStopP},
    DeflectionCase{"invert_pan",      1, 0, "32", kInvertPan,  32767, 0,  kLeftFull, kStopP},
    DeflectionCase{"invert_tilt",     1, 0, "32", kInvertTilt, 0, -32768, hex("A0 00 00 10 00 20 AF 3F"), kStopP},
    DeflectionCase{"pelco_d",         0, 0, "32", kPlain, 32767,  -32768, hex("FF 01 00 0A 20 20 4B"), kStopD1},
    DeflectionCase{"pelco_d_255",     0, 254, "32", kPlain, -16384, 0,    hex("FF FF 00 04 0E 00 11"),
                                                                          hex("FF FF 00 00 00 00 FF")}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(Joystick, InsideTheDeadZoneNothingIsSent) {
  attach();
  logIn();
  pad->stick(4915, -4915);
  EXPECT_EQ(panel.quiet(kMoreThanATick), Bytes{});
  pad->stick(-3000, 1000);
  EXPECT_EQ(panel.quiet(kMoreThanATick), Bytes{});
}

TEST_F(Joystick, TicksRepeatTheSticksOwnSpeedsNotTheBox) {
  attach();
  logIn();
  const Bytes move = hex("A0 00 00 12 0E 0E AF 1D");  // half right-down, box 32
  pad->stick(16384, 16384);
  EXPECT_EQ(panel.frames(8), move);
  EXPECT_EQ(panel.frames(16), concat({move, move}));
  pad->stick(0, 0);
  expectStopAfter(move);
}

TEST_F(Joystick, ANewBoxValueReachesTheCameraWhileTheStickIsHeld) {
  attach();
  logIn();
  pad->stick(32767, 0);
  EXPECT_EQ(panel.frames(8), kRightFull);
  setBox("10");
  // Within the stick's next look at the box, before the next tick could make it so.
  const Bytes ten = hex("A0 00 00 02 0A 00 AF 07");
  Bytes got = panel.frames(8);
  if (got == kRightFull) {  // a tick came first
    got = panel.frames(8);
  }
  EXPECT_EQ(got, ten);
  pad->stick(0, 0);
  expectStopAfter(ten);
}

TEST_F(Joystick, ABoxWithNoIntegerSendsNothingAndIsReportedOnce) {
  attach();
  logIn();
  setBoxQuietly("");
  pad->stick(32767, 0);
  // Held for several of the stick's looks at the box; the watcher closes each box at once, so
  // a report at every look would show as many boxes.
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  EXPECT_EQ(panel.boxes.texts(), QStringList{"'' is not a valid integer value."});
  setBoxQuietly("20");  // 0F ^ 02 ^ 14 = 19
  const Bytes twenty = hex("A0 00 00 02 14 00 AF 19");
  EXPECT_EQ(panel.frames(8), twenty);
  setBoxQuietly("x");  // a held move stops when the box goes wrong
  EXPECT_EQ(panel.quiet(kMoreThanATick), kStopP);
  EXPECT_EQ(panel.boxes.texts().size(), 2);
}

TEST_F(Joystick, ABurstOfAxisEventsSendsNoMoreThanOneFrameIn50ms) {
  attach();
  logIn();
  QElapsedTimer clock;
  clock.start();
  // 1,000 axis events over about a second, each taken in by SDL at once, the stick sweeping
  // its speed up and down so that every poll of the panel finds a new speed.
  for (int i = 0; i < 1000; ++i) {
    const int step = i % 100 < 50 ? i % 50 : 50 - i % 50;
    pad->stick(static_cast<std::int16_t>(6000 + step * 500), 0);
    SDL_PumpEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    QTest::qSleep(1);
  }
  pad->stick(32767, 0);
  gui::runFor(150ms);
  pad->stick(0, 0);
  const auto elapsedMs = static_cast<double>(clock.elapsed());
  const Bytes all = panel.quiet(kMoreThanATick);
  ASSERT_EQ(all.size() % 8, 0u);
  ASSERT_GE(all.size(), 16u);
  // Every frame but the final stop; the size is a whole number of frames (checked above).
  const std::size_t frameCount = all.size() / 8;
  const auto moves = static_cast<double>(frameCount - 1);
  // One per 50 ms at most, plus the ticks' repeats (one per 300 ms), plus one at each end.
  EXPECT_LE(moves, elapsedMs / 50 + elapsedMs / 300 + 2) << elapsedMs << " ms";
  EXPECT_GE(moves, 3) << "the stick's changes did not reach the line";
  // The last move is the stick's final place, and the stop follows it.
  EXPECT_EQ(Bytes(all.end() - 16, all.end()), concat({kRightFull, kStopP}));
}

TEST_F(Joystick, UnpluggedMidMoveStopsOnceAtOnce) {
  attach();
  logIn();
  pad->stick(-32768, 0);
  EXPECT_EQ(panel.frames(8), kLeftFull);
  pad->button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);  // and zooming in
  Bytes zoom = panel.frames(8);
  if (zoom == kLeftFull) {  // a tick came first
    zoom = panel.frames(8);
  }
  // Left and tele in one frame: data 2 is 04 | 20; 0F ^ 24 ^ 20 = 0B.
  const Bytes leftTele = hex("A0 00 00 24 20 00 AF 0B");
  EXPECT_EQ(zoom, leftTele);
  pad->unplug();
  const Bytes rest = panel.quiet(kMoreThanATick);
  EXPECT_TRUE(rest == kStopP || rest == concat({leftTele, kStopP})) << rest.size();
  EXPECT_EQ(CommandRecord.HeldDirection, 0);
  EXPECT_FALSE(controllers->attached());
}

TEST_F(Joystick, AControllerPluggedInAfterTheStartIsFound) {
  attach();
  pad->unplug();
  logIn();
  ASSERT_TRUE(gui::eventually([&] { return !controllers->attached(); }, 3s));
  VirtualPad later;
  // Found by the slow search, within about a second.
  ASSERT_TRUE(gui::eventually([&] { return controllers->attached(); }, 3s));
  later.stick(32767, 0);
  EXPECT_EQ(panel.frames(8), kRightFull);
  later.stick(0, 0);
  expectStopAfter(kRightFull);
}

TEST_F(Joystick, NothingIsSentBeforeTheLogin) {
  attach();
  ASSERT_TRUE(gui::eventually([&] { return panel.form2->isVisible(); }));
  ASSERT_FALSE(panel.form1->isEnabled());
  pad->stick(32767, -32768);
  pad->button(SDL_CONTROLLER_BUTTON_A, true);
  pad->button(SDL_CONTROLLER_BUTTON_START, true);
  pad->button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
  pad->trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, true);
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  pad->stick(0, 0);
  pad->button(SDL_CONTROLLER_BUTTON_A, false);
  pad->button(SDL_CONTROLLER_BUTTON_START, false);
  pad->button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
  pad->trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, false);
  // Releases of presses that were never sent send nothing either.
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  logIn();
  pad->button(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(panel.quiet(), hex("A0 00 00 07 00 01 AF 09"));
}

struct ButtonCase {
  const char* name;
  int button;  // an SDL_GameControllerButton, or -1 - the trigger axis
  Bytes press;
  bool stopsAtRelease;
};

void PrintTo(const ButtonCase& c, std::ostream* out) {
  *out << c.name;
}

class PadButtons : public Joystick, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(PadButtons, SendTheFramesOfThePanelsButtons) {
  const ButtonCase& c = GetParam();
  attach();
  logIn();
  const auto set = [&](bool down) {
    if (c.button >= 0) {
      pad->button(static_cast<SDL_GameControllerButton>(c.button), down);
    } else {
      pad->trigger(static_cast<SDL_GameControllerAxis>(-1 - c.button), down);
    }
  };
  set(true);
  EXPECT_EQ(panel.quiet(kMoreThanATick), c.press);  // once, not repeated
  set(false);
  EXPECT_EQ(panel.quiet(kMoreThanATick), c.stopsAtRelease ? kStopP : Bytes{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, PadButtons, ::testing::Values(
    ButtonCase{"A_calls_1",     SDL_CONTROLLER_BUTTON_A,     hex("A0 00 00 07 00 01 AF 09"), false},
    ButtonCase{"B_calls_2",     SDL_CONTROLLER_BUTTON_B,     hex("A0 00 00 07 00 02 AF 0A"), false},
    ButtonCase{"X_calls_3",     SDL_CONTROLLER_BUTTON_X,     hex("A0 00 00 07 00 03 AF 0B"), false},
    ButtonCase{"Y_calls_4",     SDL_CONTROLLER_BUTTON_Y,     hex("A0 00 00 07 00 04 AF 0C"), false},
    ButtonCase{"start_auto",    SDL_CONTROLLER_BUTTON_START, hex("A0 00 00 05 00 47 AF 4D"), false},
    ButtonCase{"right_tele",    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, hex("A0 00 00 20 00 00 AF 2F"), true},
    ButtonCase{"left_wide",     SDL_CONTROLLER_BUTTON_LEFTSHOULDER,  hex("A0 00 00 40 00 00 AF 4F"), true},
    ButtonCase{"trigger_far",   -1 - SDL_CONTROLLER_AXIS_TRIGGERRIGHT, hex("A0 00 01 00 00 00 AF 0E"), true},
    ButtonCase{"trigger_near",  -1 - SDL_CONTROLLER_AXIS_TRIGGERLEFT,  hex("A0 00 02 00 00 00 AF 0D"), true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(Joystick, UnframedProtocolsSendNothing) {
  attach();
  logIn();
  for (const int protocol : {2, 3}) {  // B01, SL
    SCOPED_TRACE(protocol);
    panel.in1<QComboBox>("protocol")->setCurrentIndex(protocol);
    pad->stick(32767, 32767);
    pad->button(SDL_CONTROLLER_BUTTON_A, true);
    pad->trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, true);
    EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
    pad->stick(0, 0);
    pad->button(SDL_CONTROLLER_BUTTON_A, false);
    pad->trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, false);
    EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  }
}

TEST_F(Joystick, TheMouseTakesTheHoldAndItsReleaseEndsIt) {
  attach();
  logIn();
  pad->stick(32767, 0);
  EXPECT_EQ(panel.frames(8), kRightFull);
  HoldButton* up = panel.in1<HoldButton>("Button3");
  QTest::mousePress(up, Qt::LeftButton);
  // The next tick repeats the mouse's move at the box's speed, not the stick's.
  Bytes tick = panel.frames(8);
  if (tick == kRightFull) {  // a tick just before the press
    tick = panel.frames(8);
  }
  EXPECT_EQ(tick, kUpBox);
  QTest::mouseRelease(up, Qt::LeftButton);
  // A stop from either ends the hold: the stick, still out, does not resume it.
  const Bytes rest = panel.quiet(kMoreThanATick);
  EXPECT_TRUE(rest == kStopP || rest == concat({kUpBox, kStopP})) << rest.size();
  pad->stick(0, 0);
}

TEST_F(Joystick, AStickAtRestLeavesAMouseHoldAlone) {
  attach();
  logIn();
  HoldButton* up = panel.in1<HoldButton>("Button3");
  QTest::mousePress(up, Qt::LeftButton);
  EXPECT_EQ(panel.frames(8), kUpBox);
  pad->stick(3000, -2000);  // inside the dead zone
  EXPECT_EQ(panel.frames(16), concat({kUpBox, kUpBox}));
  // The stick takes over with a move of its own, and its return to rest ends the hold.
  pad->stick(-32768, 0);
  Bytes got = panel.frames(8);
  if (got == kUpBox) {
    got = panel.frames(8);
  }
  EXPECT_EQ(got, kLeftFull);
  pad->stick(0, 0);
  expectStopAfter(kLeftFull);
  EXPECT_EQ(CommandRecord.HeldDirection, 0);
  QTest::mouseRelease(up, Qt::LeftButton);
  EXPECT_EQ(panel.quiet(), kStopP);
}

enum class Loss { Hidden, Closed, Disabled };

const char* nameOf(Loss loss) {
  return loss == Loss::Hidden ? "hidden" : loss == Loss::Closed ? "closed" : "disabled";
}

void PrintTo(Loss loss, std::ostream* out) {
  *out << nameOf(loss);
}

class LosingTheWindow : public Joystick, public ::testing::WithParamInterface<Loss> {};

TEST_P(LosingTheWindow, StopsAStickThatIsOutAtOnce) {
  attach();
  logIn();
  pad->stick(32767, 0);
  EXPECT_EQ(panel.frames(8), kRightFull);
  switch (GetParam()) {
    case Loss::Closed:
      panel.form1->close();
      EXPECT_FALSE(panel.form1->Comm1.IsOpen());
      break;
    case Loss::Hidden:
      panel.form1->hide();
      break;
    case Loss::Disabled:
      panel.form1->setEnabled(false);
      break;
  }
  const Bytes rest = panel.quiet(kMoreThanATick);
  EXPECT_TRUE(rest == kStopP || rest == concat({kRightFull, kStopP})) << rest.size();
  if (GetParam() == Loss::Disabled) {
    // Enabled again with the stick still out: it drives only after it has been back to rest.
    panel.form1->setEnabled(true);
    pad->stick(30000, 0);
    EXPECT_EQ(panel.quiet(kMoreThanATick), Bytes{});
    pad->stick(0, 0);
    EXPECT_EQ(panel.quiet(kMoreThanATick), Bytes{});
    pad->stick(32767, 0);
    EXPECT_EQ(panel.frames(8), kRightFull);
    pad->stick(0, 0);
    expectStopAfter(kRightFull);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Endings, LosingTheWindow,
                         ::testing::Values(Loss::Hidden, Loss::Closed, Loss::Disabled),
                         [](const auto& info) { return std::string(nameOf(info.param)); });
// clang-format on

// No stick out, only a zoom or a focus held: the unplug still owes the camera its stop.
TEST_F(Joystick, UnpluggedWhileOnlyALensControlIsHeldStops) {
  const struct {
    const char* name;
    std::function<void(VirtualPad&)> hold;
    Bytes press;
  } cases[] = {
      {"zoom on a shoulder",
       [](VirtualPad& p) { p.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true); },
       hex("A0 00 00 40 00 00 AF 4F")},
      {"focus on a trigger",
       [](VirtualPad& p) { p.trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, true); },
       hex("A0 00 02 00 00 00 AF 0D")},
  };
  attach();
  logIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!pad) {
      pad = std::make_unique<VirtualPad>();
      ASSERT_TRUE(gui::eventually([&] { return controllers->attached(); }, 3s));
    }
    c.hold(*pad);
    EXPECT_EQ(panel.frames(8), c.press);
    pad.reset();  // unplugged with the control still down
    EXPECT_EQ(panel.quiet(kMoreThanATick), kStopP);
    ASSERT_TRUE(gui::eventually([&] { return !controllers->attached(); }));
  }
}

// Another controller, taken when the one in use goes away, rests with its stick out: it does
// not drive until its stick has been back in the dead zone.
TEST_F(Joystick, ASecondControllerRestingOutOfTheDeadZoneWaitsForRest) {
  attach();
  logIn();
  VirtualPad second;
  second.stick(32767, 0);
  second.button(SDL_CONTROLLER_BUTTON_A, true);
  pad.reset();  // the second is taken at once: its loss and its taking may come in one go
  EXPECT_EQ(panel.quiet(kMoreThanATick), Bytes{});
  ASSERT_TRUE(controllers->attached());
  second.stick(-32768, 0);  // still out: still nothing
  EXPECT_EQ(panel.quiet(kMoreThanATick), Bytes{});
  second.stick(0, 0);
  second.button(SDL_CONTROLLER_BUTTON_A, false);
  EXPECT_EQ(panel.quiet(kMoreThanATick), Bytes{});  // nothing moved, so nothing to stop
  second.stick(32767, 0);
  EXPECT_EQ(panel.frames(8), kRightFull);
  second.button(SDL_CONTROLLER_BUTTON_A, true);
  Bytes call = panel.frames(8);
  if (call == kRightFull) {  // a tick came first
    call = panel.frames(8);
  }
  EXPECT_EQ(call, hex("A0 00 00 07 00 01 AF 09"));
  second.stick(0, 0);
  expectStopAfter(kRightFull);
}

TEST_F(Joystick, AStickHeldThroughTheLoginWaitsForRest) {
  attach();
  ASSERT_TRUE(gui::eventually([&] { return panel.form2->isVisible(); }));
  pad->stick(32767, 0);
  pad->trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, true);
  EXPECT_EQ(panel.quiet(kMoreThanATick), Bytes{});
  logIn();
  EXPECT_EQ(panel.quiet(kMoreThanATick), Bytes{});
  pad->stick(30000, 2000);  // its first twitch after the login
  EXPECT_EQ(panel.quiet(kMoreThanATick), Bytes{});
  pad->stick(0, 0);
  pad->trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, false);
  EXPECT_EQ(panel.quiet(kMoreThanATick), Bytes{});
  pad->stick(32767, 0);
  EXPECT_EQ(panel.frames(8), kRightFull);
  pad->stick(0, 0);
  expectStopAfter(kRightFull);
  pad->trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, true);
  EXPECT_EQ(panel.frames(8), hex("A0 00 01 00 00 00 AF 0E"));
  pad->trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, false);
  EXPECT_EQ(panel.quiet(kMoreThanATick), kStopP);
}

// Each control remapped to another action, against the frames that action sends (Pelco P,
// address 1). The words go through the settings' own parser.
struct RemapCase {
  const char* name;
  int control;  // an SDL_GameControllerButton, or -1 - the trigger axis
  PadButton button;
  const char* action;
  Bytes press;
  bool stopsAtRelease;
};

void PrintTo(const RemapCase& c, std::ostream* out) {
  *out << c.name;
}

class Remapped : public Joystick, public ::testing::WithParamInterface<RemapCase> {};

TEST_P(Remapped, SendsTheFramesOfItsAction) {
  const RemapCase& c = GetParam();
  const auto action = parsePadAction(c.action);
  ASSERT_TRUE(action.has_value());
  PadMap buttons;
  buttons.assign(c.button, *action);
  attach({}, buttons);
  logIn();
  const auto set = [&](bool down) {
    if (c.control >= 0) {
      pad->button(static_cast<SDL_GameControllerButton>(c.control), down);
    } else {
      pad->trigger(static_cast<SDL_GameControllerAxis>(-1 - c.control), down);
    }
  };
  set(true);
  EXPECT_EQ(panel.quiet(kMoreThanATick), c.press);  // once, not repeated
  set(false);
  EXPECT_EQ(panel.quiet(kMoreThanATick), c.stopsAtRelease ? kStopP : Bytes{});
}

const Bytes kTele = hex("A0 00 00 20 00 00 AF 2F");
const Bytes kWide = hex("A0 00 00 40 00 00 AF 4F");
const Bytes kFar = hex("A0 00 01 00 00 00 AF 0E");
const Bytes kNear = hex("A0 00 02 00 00 00 AF 0D");

// Preset N's call: A0 00 00 07 00 N AF (0F ^ 07 ^ N) = (08 ^ N).
// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Remapped, ::testing::Values(
    RemapCase{"A_tele",           SDL_CONTROLLER_BUTTON_A,  PadButton::A,  "zoom tele",  kTele, true},
    RemapCase{"B_near",           SDL_CONTROLLER_BUTTON_B,  PadButton::B,  "focus near", kNear, true},
    RemapCase{"X_auto",           SDL_CONTROLLER_BUTTON_X,  PadButton::X,  "auto",       hex("A0 00 00 05 00 47 AF 4D"), false},
    RemapCase{"Y_preset_9",       SDL_CONTROLLER_BUTTON_Y,  PadButton::Y,  "preset 9",   hex("A0 00 00 07 00 09 AF 01"), false},
    RemapCase{"start_preset_255", SDL_CONTROLLER_BUTTON_START, PadButton::Start, "Preset 255", hex("A0 00 00 07 00 FF AF F7"), false},
    RemapCase{"start_none",       SDL_CONTROLLER_BUTTON_START, PadButton::Start, "none",   Bytes{}, false},
    RemapCase{"back_wide",        SDL_CONTROLLER_BUTTON_BACK,  PadButton::Back,  "zoom wide", kWide, true},
    RemapCase{"left_shoulder_far",  SDL_CONTROLLER_BUTTON_LEFTSHOULDER,  PadButton::LeftShoulder,  "focus far", kFar, true},
    RemapCase{"right_shoulder_preset_0", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PadButton::RightShoulder, "preset 0", hex("A0 00 00 07 00 00 AF 08"), false},
    RemapCase{"left_trigger_preset_5",  -1 - SDL_CONTROLLER_AXIS_TRIGGERLEFT,  PadButton::LeftTrigger,  "preset 5", hex("A0 00 00 07 00 05 AF 0D"), false},
    RemapCase{"right_trigger_wide",     -1 - SDL_CONTROLLER_AXIS_TRIGGERRIGHT, PadButton::RightTrigger, "zoom wide", kWide, true},
    RemapCase{"dpad_up_near",     SDL_CONTROLLER_BUTTON_DPAD_UP,    PadButton::DpadUp,    "focus near", kNear, true},
    RemapCase{"dpad_down_preset_2", SDL_CONTROLLER_BUTTON_DPAD_DOWN, PadButton::DpadDown, "preset 2", hex("A0 00 00 07 00 02 AF 0A"), false},
    RemapCase{"dpad_left_tele",   SDL_CONTROLLER_BUTTON_DPAD_LEFT,  PadButton::DpadLeft,  "zoom tele", kTele, true},
    RemapCase{"dpad_right_far",   SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PadButton::DpadRight, "focus far", kFar, true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The frames of a run of Pelco P bytes, one by one.
std::vector<Bytes> framesOf(const Bytes& bytes) {
  std::vector<Bytes> out;
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                     bytes.begin() + static_cast<std::ptrdiff_t>(i + 8));
  }
  return out;
}

class DpadCameras : public Joystick {
 protected:
  QComboBox* address() { return panel.in1<QComboBox>("address"); }
  // A D-pad press and release, seen through: the list shows `wanted` after the press.
  void tap(SDL_GameControllerButton button, int wanted) {
    pad->button(button, true);
    EXPECT_TRUE(gui::eventually([&] { return address()->currentIndex() == wanted; }))
        << "wanted " << wanted << ", the list shows " << address()->currentIndex();
    // Long enough for a press that changes nothing to have been seen too.
    EXPECT_EQ(panel.quiet(), Bytes{});
    pad->button(button, false);
    EXPECT_EQ(panel.quiet(), Bytes{});
  }
};

TEST_F(DpadCameras, LeftAndRightChooseTheNeighbourInTheListWithNoWrap) {
  attach();
  logIn();
  tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
  tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 2);
  tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
  tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0);
  tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0);  // "1" is the first
  address()->setCurrentIndex(254);
  tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 254);  // "255" is the last
  tap(SDL_CONTROLLER_BUTTON_DPAD_LEFT, 253);
  EXPECT_EQ(address()->currentText(), "254");
}

TEST_F(DpadCameras, NothingBeforeTheLogin) {
  attach();
  ASSERT_TRUE(gui::eventually([&] { return panel.form2->isVisible(); }));
  tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0);
  logIn();
  tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
}

TEST_F(DpadCameras, UnderB01TheListChangesAndNothingIsSent) {
  attach();
  logIn();
  panel.in1<QComboBox>("protocol")->setCurrentIndex(2);
  pad->stick(32767, 0);
  EXPECT_EQ(panel.quiet(kMoreThanATick), Bytes{});
  tap(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
  pad->stick(0, 0);
  EXPECT_EQ(panel.quiet(kMoreThanATick), Bytes{});
}

// The stick out on camera 1 and the D-pad's right: camera 1's last frame is its stop, and the
// hold goes on to camera 2 at the next tick; camera 2 gets the stop at rest.
TEST_F(DpadCameras, AMoveUnderWayStopsOnTheOldCameraFirst) {
  attach();
  logIn();
  pad->stick(32767, 0);
  EXPECT_EQ(panel.frames(8), kRightFull);
  pad->button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  ASSERT_TRUE(gui::eventually([&] { return address()->currentIndex() == 1; }));
  const Bytes camera2Right = hex("A0 01 00 02 20 00 AF 2C");  // 0F ^ 01 ^ 02 ^ 20
  const Bytes camera2Stop = hex("A0 01 00 00 00 00 AF 0E");
  Bytes seen = panel.frames(8);
  while (seen.size() < 64 && Bytes(seen.end() - 8, seen.end()) != camera2Right) {
    const Bytes more = panel.frames(8);
    if (more.empty()) {
      break;
    }
    seen.insert(seen.end(), more.begin(), more.end());
  }
  pad->button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
  pad->stick(0, 0);
  const Bytes rest = panel.quiet(kMoreThanATick);
  seen.insert(seen.end(), rest.begin(), rest.end());
  const std::vector<Bytes> frames = framesOf(seen);
  // Before camera 2's first move: camera 1's repeats, then its stop, as its last frame.
  const auto firstOn2 = std::find(frames.begin(), frames.end(), camera2Right);
  ASSERT_NE(firstOn2, frames.end()) << "the hold did not go on to camera 2";
  ASSERT_NE(firstOn2, frames.begin());
  EXPECT_EQ(*(firstOn2 - 1), kStopP);
  for (auto f = frames.begin(); f != firstOn2 - 1; ++f) {
    EXPECT_EQ(*f, kRightFull);
  }
  for (auto f = firstOn2; f != frames.end(); ++f) {
    EXPECT_NE((*f)[1], 0x00) << "a frame to camera 1 after its stop";
  }
  EXPECT_EQ(frames.back(), camera2Stop);
}

// A zoom held on the pad is not repeated by the ticks, so nothing but the owner told of the
// change can stop camera 1 in time: its stop goes at the D-pad's press, not at the zoom's end.
TEST_F(DpadCameras, AZoomHeldOnThePadStopsOnTheOldCameraAtThePress) {
  attach();
  logIn();
  pad->button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  EXPECT_EQ(panel.frames(8), hex("A0 00 00 20 00 00 AF 2F"));
  pad->button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  ASSERT_TRUE(gui::eventually([&] { return address()->currentIndex() == 1; }));
  EXPECT_EQ(panel.quiet(kMoreThanATick), kStopP) << "camera 1 was left zooming";
  pad->button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
  EXPECT_EQ(panel.quiet(), Bytes{});
  pad->button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
  EXPECT_EQ(panel.quiet(), hex("A0 01 00 00 00 00 AF 0E"));  // the release's stop, on camera 2
}

// A value the settings refuse is reported with its key and file, and the control keeps its
// default in the window.
TEST_F(Joystick, ARefusedMappingIsReportedAndTheDefaultActs) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("kelvarin.conf"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[joystick]\nA=jump\nB=preset 6\n");
  file.close();
  const JoystickOptionsRead read = readJoystickOptions(Settings({path}));
  EXPECT_EQ(read.problems,
            QStringList{"A under [joystick] in " + path +
                        " is \"jump\", not preset N, auto, zoom tele|wide, focus far|near, camera "
                        "next|previous or none: the default preset 1 is used"});
  attach(read.options.stick, read.options.buttons);
  logIn();
  pad->button(SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_EQ(panel.quiet(kMoreThanATick), hex("A0 00 00 07 00 01 AF 09"));
  pad->button(SDL_CONTROLLER_BUTTON_B, true);  // 08 ^ 06 = 0E
  EXPECT_EQ(panel.quiet(kMoreThanATick), hex("A0 00 00 07 00 06 AF 0E"));
}

}  // namespace
