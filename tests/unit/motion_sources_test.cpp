// Holds per source: the pan/tilt move and the lens each belong to one source (the mouse, the
// keyboard, a controller, each remote client), the latest start wins and an overtaken or capped
// source stays refused until it lets go; a move and a lens hold on at once go out as one frame.
// Frames worked by hand, entry "1":
//   Pelco D: FF 01 <command 1, 2, data 1, 2> <sum of bytes 1..5>
//   Pelco P: A0 00 <data 1..4> AF <XOR of bytes 0..6>   (A0 ^ AF = 0F)
// Move bits (D command 2, P data 2): right 02, left 04, up 08, down 10. Zoom tele 20, wide 40 in
// the same byte; focus far is D command 2 bit 80 or P data 1 bit 01, near D command 1 bit 01 or
// P data 1 bit 02. A pan's speed is byte 4, a tilt's byte 5.
#include <gtest/gtest.h>

#include <vector>

#include "command/CameraMotion.h"
#include "support/FakePanel.h"
#include "support/HexBytes.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPelcoD = 0;
constexpr int kPelcoP = 1;
constexpr int kB01 = 2;

const MoveSource kClientA{MoveInput::Remote, 1};
const MoveSource kClientB{MoveInput::Remote, 2};

using Line = FailingLine;

struct Fixture {
  FakePanel panel;
  Line line;
  TCommandRecord record;
  CameraMotion motion{panel, line, record};
};

const Bytes kStopP = hex("A0 00 00 00 00 00 AF 0F");
const Bytes kStopD = hex("FF 01 00 00 00 00 01");
constexpr AxisSpeeds kSpeeds{0x10, 0x05};  // a client's: pan 16, tilt 5

// Pelco P at kSpeeds, and the box's 32 for the mouse and keyboard.
const Bytes kUpP = hex("A0 00 00 08 00 05 AF 02");
const Bytes kDownP = hex("A0 00 00 10 00 05 AF 1A");
const Bytes kTeleP = hex("A0 00 00 20 00 00 AF 2F");
const Bytes kWideP = hex("A0 00 00 40 00 00 AF 4F");
const Bytes kUpTeleP = hex("A0 00 00 28 00 05 AF 22");
const Bytes kMouseUpP = hex("A0 00 00 08 00 20 AF 27");
const Bytes kMouseDownP = hex("A0 00 00 10 00 20 AF 3F");
const Bytes kMouseDownTeleP = hex("A0 00 00 30 00 20 AF 1F");  // 0F ^ 30 ^ 20

// ---- Two sources, each ending ------------------------------------------------------------

struct Ending {
  const char* name;
  void (*end)(CameraMotion&);
  Bytes frame;  // what the ending sends while the other hold goes on
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

class TwoClients : public ::testing::TestWithParam<Ending> {};

// Client A moves up, client B zooms in: one frame carries both, and each tick repeats it.
void upAndTele(Fixture& f) {
  EXPECT_EQ(f.motion.Drive(kClientA, Direction::Up, kSpeeds), MoveOutcome::Sent);
  EXPECT_EQ(f.motion.StartLens(kClientB, LensCommand::Tele), MoveOutcome::Sent);
  f.motion.Timer2Timer();
  ASSERT_EQ(f.line.take(), (std::vector<Bytes>{kUpP, kUpTeleP, kUpTeleP}));
}

TEST_P(TwoClients, EndingOneLeavesTheOthersHoldGoingOn) {
  Fixture f;
  upAndTele(f);
  GetParam().end(f.motion);
  f.motion.Timer2Timer();
  const bool lensLeft = GetParam().frame == kTeleP;
  // A zoom alone is not repeated; a move alone is.
  std::vector<Bytes> expected{GetParam().frame};
  if (!lensLeft) {
    expected.push_back(kUpP);
  }
  EXPECT_EQ(f.line.take(), expected);
  EXPECT_EQ(f.motion.Holds(kClientA), !lensLeft);
  EXPECT_EQ(f.motion.Holds(kClientB), lensLeft);
  // The last hold's ending sends the stop.
  f.motion.EndInput(lensLeft ? kClientB : kClientA);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kStopP}));
  EXPECT_FALSE(f.motion.moving());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TwoClients, ::testing::Values(
    Ending{"a_releases", [](CameraMotion& m) { m.Release(kClientA); }, kTeleP},
    Ending{"a_stops", [](CameraMotion& m) { m.StopMove(kClientA); }, kTeleP},
    Ending{"a_goes_or_its_lease_ends", [](CameraMotion& m) { m.EndInput(kClientA); }, kTeleP},
    Ending{"b_releases", [](CameraMotion& m) { m.EndLens(kClientB); }, kUpP},
    Ending{"b_stops_the_lens", [](CameraMotion& m) { m.StopLens(kClientB); }, kUpP},
    Ending{"b_goes_or_its_lease_ends", [](CameraMotion& m) { m.EndInput(kClientB); }, kUpP},
    // Another's stop of the move, or of the lens, ends that hold whoever holds it.
    Ending{"b_stops_the_move", [](CameraMotion& m) { m.StopMove(kClientB); }, kTeleP},
    Ending{"the_mouse_stops_the_lens", [](CameraMotion& m) { m.StopLens(MoveInput::Mouse); }, kUpP}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(TwoClients, AnEndingOfASourceThatHoldsNothingSendsNothing) {
  Fixture f;
  upAndTele(f);
  f.motion.EndInput(MoveSource{MoveInput::Remote, 3});
  f.motion.EndInput(MoveInput::Stick);
  EXPECT_EQ(f.motion.Release(kClientB), MoveOutcome::Sent);  // B holds no move
  EXPECT_EQ(f.motion.EndLens(kClientA), MoveOutcome::Sent);  // A holds no lens
  EXPECT_TRUE(f.line.take().empty());
  f.motion.Timer2Timer();
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kUpTeleP}));
}

TEST(TwoClients, APlainStopEndsBoth) {
  Fixture f;
  upAndTele(f);
  EXPECT_EQ(f.motion.Sendstop(), MoveOutcome::Sent);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kStopP}));
  EXPECT_FALSE(f.motion.Holds(kClientA) || f.motion.Holds(kClientB));
}

// ---- Overtaken ---------------------------------------------------------------------------

// A client refreshing `move down` while the operator holds UP: its refreshes change nothing,
// during the hold and after the operator's release, until the client lets go.
TEST(Overtaken, ARefreshNeverTakesTheMoveBackFromTheOperator) {
  Fixture f;
  EXPECT_EQ(f.motion.Drive(kClientA, Direction::Down, kSpeeds), MoveOutcome::Sent);
  EXPECT_EQ(f.motion.Press(MoveInput::Mouse, Direction::Up), MoveOutcome::Held);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.motion.Drive(kClientA, Direction::Down, kSpeeds), MoveOutcome::Overtaken);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kDownP, kMouseUpP, kMouseUpP}));

  f.motion.StopMove(MoveInput::Mouse);  // the operator lets go
  EXPECT_EQ(f.motion.moveRefusal(kClientA), MoveOutcome::Overtaken);
  EXPECT_EQ(f.motion.lensRefusal(kClientA), std::nullopt);
  EXPECT_EQ(f.motion.Drive(kClientA, Direction::Down, kSpeeds), MoveOutcome::Overtaken);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kStopP}));

  // The client's own stop lets go: the next move is a new one, and it is sent.
  EXPECT_EQ(f.motion.StopMove(kClientA), MoveOutcome::Sent);
  EXPECT_EQ(f.motion.Drive(kClientA, Direction::Down, kSpeeds), MoveOutcome::Sent);
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kStopP, kDownP}));
}

TEST(Overtaken, AnotherSourcesStopLeavesTheHolderOvertaken) {
  Fixture f;
  f.motion.Drive(kClientA, Direction::Up, kSpeeds);
  f.motion.StopMove(kClientB);
  EXPECT_EQ(f.motion.Drive(kClientA, Direction::Up, kSpeeds), MoveOutcome::Overtaken);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kUpP, kStopP}));
  // Its ending (its lease run out) lets go too.
  f.motion.EndInput(kClientA);
  EXPECT_EQ(f.motion.Drive(kClientA, Direction::Up, kSpeeds), MoveOutcome::Sent);
}

TEST(Overtaken, TheLensToo) {
  Fixture f;
  f.motion.StartLens(kClientA, LensCommand::Tele);
  f.motion.StartLens(kClientB, LensCommand::Wide);
  EXPECT_EQ(f.motion.StartLens(kClientA, LensCommand::Tele), MoveOutcome::Overtaken);
  EXPECT_EQ(f.motion.EndLens(kClientA), MoveOutcome::Sent);  // ends nothing of B's
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kTeleP, kWideP}));
  EXPECT_TRUE(f.motion.HoldsLens(kClientB));
  // Having let go, A may start again, and overtakes B.
  EXPECT_EQ(f.motion.StartLens(kClientA, LensCommand::Tele), MoveOutcome::Sent);
  EXPECT_EQ(f.motion.StartLens(kClientB, LensCommand::Wide), MoveOutcome::Overtaken);
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kTeleP}));
}

// The move overtaken leaves the source's lens alone, and the other way round.
TEST(Overtaken, OneHoldOvertakenLeavesTheSourcesOtherHold) {
  Fixture f;
  f.motion.Drive(MoveInput::Stick, Direction::Up, kSpeeds);
  f.motion.StartLens(MoveInput::Stick, LensCommand::Tele);
  f.motion.Drive(kClientA, Direction::Down, kSpeeds);
  EXPECT_EQ(f.motion.Drive(MoveInput::Stick, Direction::Up, kSpeeds), MoveOutcome::Overtaken);
  EXPECT_TRUE(f.motion.HoldsLens(MoveInput::Stick));
  // 0F ^ 30 ^ 05 = 3A
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kUpP, kUpTeleP, hex("A0 00 00 30 00 05 AF 3A")}));
}

// One source changing direction, or adding a lens, holds on: two arrow keys, an arrow and PgUp.
TEST(Overtaken, ASourceChangingItsOwnMoveIsNotOvertaken) {
  Fixture f;
  EXPECT_EQ(f.motion.Press(MoveInput::Keyboard, Direction::Up), MoveOutcome::Held);
  EXPECT_EQ(f.motion.Press(MoveInput::Keyboard, Direction::LeftUp), MoveOutcome::Held);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{hex("A0 00 00 0C 20 20 AF 03")}));  // 0F ^ 0C
  f.motion.Press(MoveInput::Keyboard, Direction::Up);
  // The box's 32 on the tilt, with tele: 0F ^ 28 ^ 20 = 07, at the start and at the tick.
  EXPECT_EQ(f.motion.StartLens(MoveInput::Keyboard, LensCommand::Tele), MoveOutcome::Sent);
  f.motion.Timer2Timer();
  const Bytes upTele = hex("A0 00 00 28 00 20 AF 07");
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{upTele, upTele}));
  EXPECT_EQ(f.motion.EndLens(MoveInput::Keyboard), MoveOutcome::Sent);
  EXPECT_EQ(f.motion.Release(MoveInput::Keyboard), MoveOutcome::Sent);
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kMouseUpP, kStopP}));
}

// The mouse holds one button at a time: a move whose release never arrived and a zoom, both its
// own, keep the window's frames (the zoom once, the move at the ticks, a stop at the release).
TEST(Overtaken, TheMousesOwnTwoHoldsKeepTheWindowsFrames) {
  Fixture f;
  f.motion.Press(MoveInput::Mouse, Direction::Up);
  f.motion.Timer2Timer();
  f.motion.StartLens(MoveInput::Mouse, LensCommand::Tele);
  f.motion.Timer2Timer();
  f.motion.StopLens(MoveInput::Mouse);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kMouseUpP, kTeleP, kMouseUpP, kStopP, kMouseUpP}));
}

// ---- The cap per source ------------------------------------------------------------------

TEST(CapPerSource, ACappedSourceStaysCappedAndNoOtherIs) {
  Fixture f;
  auto now = CameraMotion::Clock::time_point{} + 1h;
  f.motion.setClock([&] { return now; });
  std::vector<MoveSource> capped;
  f.motion.setMoveCap(2s, [&](MoveSource source) { capped.push_back(source); });

  f.motion.Drive(kClientA, Direction::Up, kSpeeds);
  now += 1s;
  f.motion.StartLens(kClientB, LensCommand::Tele);
  now += 1s;
  f.motion.Timer2Timer();  // A's two seconds: its move ends, B's zoom goes on alone
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kUpP, kUpTeleP, kTeleP}));
  EXPECT_EQ(capped, (std::vector<MoveSource>{kClientA}));

  // A's refreshes are refused and send nothing, however long it keeps them up.
  for (int i = 0; i < 3; ++i) {
    now += 300ms;
    EXPECT_EQ(f.motion.Drive(kClientA, Direction::Up, kSpeeds), MoveOutcome::Capped);
  }
  EXPECT_TRUE(f.line.take().empty());
  // The operator moves meanwhile: the cap of A does not stop the mouse.
  f.motion.Press(MoveInput::Mouse, Direction::Down);
  f.motion.Timer2Timer();
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kMouseDownTeleP}));
  // B's zoom reaches its own two seconds: the mouse's move goes on alone.
  now += 100ms;
  f.motion.Timer2Timer();
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kMouseDownP}));
  EXPECT_EQ(capped, (std::vector<MoveSource>{kClientA, kClientB}));
  EXPECT_EQ(f.motion.StartLens(kClientB, LensCommand::Tele), MoveOutcome::Capped);
  EXPECT_EQ(f.motion.Drive(kClientA, Direction::Up, kSpeeds), MoveOutcome::Capped);
  EXPECT_EQ(f.motion.lensRefusal(kClientB), MoveOutcome::Capped);
  EXPECT_EQ(f.motion.moveRefusal(MoveInput::Mouse), std::nullopt);
  EXPECT_TRUE(f.line.take().empty());

  // Letting go ends the cap of that source only, and sends nothing of its own.
  EXPECT_EQ(f.motion.StopMove(kClientA), MoveOutcome::Sent);
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kStopP}));  // the stop ends the mouse's move
  EXPECT_EQ(f.motion.Drive(kClientA, Direction::Up, kSpeeds), MoveOutcome::Sent);
  EXPECT_EQ(f.motion.StartLens(kClientB, LensCommand::Tele), MoveOutcome::Capped);
  f.motion.EndInput(kClientB);
  EXPECT_EQ(f.motion.StartLens(kClientB, LensCommand::Tele), MoveOutcome::Sent);
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kUpP, kUpTeleP}));
}

TEST(CapPerSource, ACappedReleaseSendsNothingMore) {
  Fixture f;
  auto now = CameraMotion::Clock::time_point{} + 1h;
  f.motion.setClock([&] { return now; });
  f.motion.setMoveCap(1s, [](MoveSource) {});
  f.motion.Drive(kClientA, Direction::Up, kSpeeds);
  now += 1s;
  f.motion.Timer2Timer();
  EXPECT_EQ(f.motion.StopMove(kClientA), MoveOutcome::Sent);
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kUpP, kStopP}));
}

// ---- What the calls report ---------------------------------------------------------------

TEST(Outcomes, AFrameTheLineRefusedIsReportedAndItsStopOwed) {
  Fixture f;
  f.line.up = false;
  EXPECT_EQ(f.motion.Drive(kClientA, Direction::Up, kSpeeds), MoveOutcome::LinkDown);
  EXPECT_TRUE(f.motion.moving());
  EXPECT_EQ(f.motion.StopMove(kClientA), MoveOutcome::LinkDown);
  EXPECT_TRUE(f.motion.moving());
  EXPECT_EQ(f.motion.CallPreset(1), MoveOutcome::LinkDown);
  EXPECT_EQ(f.motion.SendAuto(), MoveOutcome::LinkDown);
  EXPECT_EQ(f.motion.StartLens(kClientB, LensCommand::Tele), MoveOutcome::LinkDown);
  EXPECT_EQ(f.motion.EndLens(kClientB), MoveOutcome::LinkDown);
  f.line.up = true;
  f.motion.LineBack();
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kStopP}));
  EXPECT_FALSE(f.motion.moving());
  EXPECT_EQ(f.motion.CallPreset(1), MoveOutcome::Sent);
}

TEST(Outcomes, UnderB01NothingIsSentAndTheHoldIsTaken) {
  Fixture f;
  f.panel.protocol = kB01;
  EXPECT_EQ(f.motion.Drive(kClientA, Direction::Up, kSpeeds), MoveOutcome::Held);
  EXPECT_EQ(f.motion.StartLens(kClientB, LensCommand::Tele), MoveOutcome::Held);
  f.motion.Timer2Timer();
  EXPECT_TRUE(f.motion.HoldsMove(kClientA));
  EXPECT_TRUE(f.motion.HoldsLens(kClientB));
  EXPECT_EQ(f.motion.StopMove(kClientA), MoveOutcome::Sent);
  EXPECT_TRUE(f.line.take().empty());
  EXPECT_FALSE(f.motion.moving());
}

// ---- Combined frames, every direction with every lens, both protocols --------------------

struct Combined {
  Direction direction;
  LensCommand lens;
  const char* pelcoD;
  const char* pelcoP;
};

const char* moveAlone(Direction direction, int protocol) {
  // clang-format off
  switch (direction) {
    case Direction::Left:      return protocol == kPelcoD ? "FF 01 00 04 10 00 15" : "A0 00 00 04 10 00 AF 1B";
    case Direction::Right:     return protocol == kPelcoD ? "FF 01 00 02 10 00 13" : "A0 00 00 02 10 00 AF 1D";
    case Direction::Up:        return protocol == kPelcoD ? "FF 01 00 08 00 05 0E" : "A0 00 00 08 00 05 AF 02";
    case Direction::Down:      return protocol == kPelcoD ? "FF 01 00 10 00 05 16" : "A0 00 00 10 00 05 AF 1A";
    case Direction::LeftUp:    return protocol == kPelcoD ? "FF 01 00 0C 10 05 22" : "A0 00 00 0C 10 05 AF 16";
    case Direction::LeftDown:  return protocol == kPelcoD ? "FF 01 00 14 10 05 2A" : "A0 00 00 14 10 05 AF 0E";
    case Direction::RightUp:   return protocol == kPelcoD ? "FF 01 00 0A 10 05 20" : "A0 00 00 0A 10 05 AF 10";
    case Direction::RightDown: return protocol == kPelcoD ? "FF 01 00 12 10 05 28" : "A0 00 00 12 10 05 AF 08";
    case Direction::None:      break;
  }
  // clang-format on
  return "";
}

const char* lensAlone(LensCommand lens, int protocol) {
  // clang-format off
  switch (lens) {
    case LensCommand::Tele: return protocol == kPelcoD ? "FF 01 00 20 00 00 21" : "A0 00 00 20 00 00 AF 2F";
    case LensCommand::Wide: return protocol == kPelcoD ? "FF 01 00 40 00 00 41" : "A0 00 00 40 00 00 AF 4F";
    case LensCommand::Far:  return protocol == kPelcoD ? "FF 01 00 80 00 00 81" : "A0 00 01 00 00 00 AF 0E";
    case LensCommand::Near: return protocol == kPelcoD ? "FF 01 01 00 00 00 02" : "A0 00 02 00 00 00 AF 0D";
    default:                break;
  }
  // clang-format on
  return "";
}

void PrintTo(const Combined& c, std::ostream* out) {
  *out << static_cast<int>(c.direction) << "/" << static_cast<int>(c.lens);
}

class CombinedFrames : public ::testing::TestWithParam<Combined> {};

// The stick moves (its own speeds), a client zooms or focuses; started in either order, and
// released in either order: the combined frame at the second start and at each tick, the frame
// of what is left at the first release, the stop at the last.
TEST_P(CombinedFrames, OneFrameCarriesBothAndEachReleaseLeavesTheOther) {
  const Combined& c = GetParam();
  for (const int protocol : {kPelcoD, kPelcoP}) {
    const Bytes both = hex(protocol == kPelcoD ? c.pelcoD : c.pelcoP);
    const Bytes move = hex(moveAlone(c.direction, protocol));
    const Bytes lens = hex(lensAlone(c.lens, protocol));
    const Bytes stop = protocol == kPelcoD ? kStopD : kStopP;
    for (const bool lensFirst : {false, true}) {
      for (const bool moveEndsFirst : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "protocol " << protocol << ", lens first " << lensFirst
                                          << ", move ends first " << moveEndsFirst);
        Fixture f;
        f.panel.protocol = protocol;
        if (lensFirst) {
          f.motion.StartLens(kClientB, c.lens);
          f.motion.Drive(MoveInput::Stick, c.direction, kSpeeds);
        } else {
          f.motion.Drive(MoveInput::Stick, c.direction, kSpeeds);
          f.motion.StartLens(kClientB, c.lens);
        }
        f.motion.Timer2Timer();
        EXPECT_EQ(f.line.take(), (std::vector<Bytes>{lensFirst ? lens : move, both, both}));
        if (moveEndsFirst) {
          f.motion.Release(MoveInput::Stick);
          f.motion.Timer2Timer();  // a zoom or focus alone is not repeated
          f.motion.EndLens(kClientB);
          EXPECT_EQ(f.line.take(), (std::vector<Bytes>{lens, stop}));
        } else {
          f.motion.EndLens(kClientB);
          f.motion.Timer2Timer();
          f.motion.Release(MoveInput::Stick);
          EXPECT_EQ(f.line.take(), (std::vector<Bytes>{move, move, stop}));
        }
        EXPECT_FALSE(f.motion.moving());
      }
    }
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, CombinedFrames, ::testing::Values(
    //        direction             lens               Pelco D                  Pelco P
    Combined{Direction::Left,      LensCommand::Tele, "FF 01 00 24 10 00 35", "A0 00 00 24 10 00 AF 3B"},
    Combined{Direction::Left,      LensCommand::Wide, "FF 01 00 44 10 00 55", "A0 00 00 44 10 00 AF 5B"},
    Combined{Direction::Left,      LensCommand::Far,  "FF 01 00 84 10 00 95", "A0 00 01 04 10 00 AF 1A"},
    Combined{Direction::Left,      LensCommand::Near, "FF 01 01 04 10 00 16", "A0 00 02 04 10 00 AF 19"},
    Combined{Direction::Right,     LensCommand::Tele, "FF 01 00 22 10 00 33", "A0 00 00 22 10 00 AF 3D"},
    Combined{Direction::Right,     LensCommand::Wide, "FF 01 00 42 10 00 53", "A0 00 00 42 10 00 AF 5D"},
    Combined{Direction::Right,     LensCommand::Far,  "FF 01 00 82 10 00 93", "A0 00 01 02 10 00 AF 1C"},
    Combined{Direction::Right,     LensCommand::Near, "FF 01 01 02 10 00 14", "A0 00 02 02 10 00 AF 1F"},
    Combined{Direction::Up,        LensCommand::Tele, "FF 01 00 28 00 05 2E", "A0 00 00 28 00 05 AF 22"},
    Combined{Direction::Up,        LensCommand::Wide, "FF 01 00 48 00 05 4E", "A0 00 00 48 00 05 AF 42"},
    Combined{Direction::Up,        LensCommand::Far,  "FF 01 00 88 00 05 8E", "A0 00 01 08 00 05 AF 03"},
    Combined{Direction::Up,        LensCommand::Near, "FF 01 01 08 00 05 0F", "A0 00 02 08 00 05 AF 00"},
    Combined{Direction::Down,      LensCommand::Tele, "FF 01 00 30 00 05 36", "A0 00 00 30 00 05 AF 3A"},
    Combined{Direction::Down,      LensCommand::Wide, "FF 01 00 50 00 05 56", "A0 00 00 50 00 05 AF 5A"},
    Combined{Direction::Down,      LensCommand::Far,  "FF 01 00 90 00 05 96", "A0 00 01 10 00 05 AF 1B"},
    Combined{Direction::Down,      LensCommand::Near, "FF 01 01 10 00 05 17", "A0 00 02 10 00 05 AF 18"},
    Combined{Direction::LeftUp,    LensCommand::Tele, "FF 01 00 2C 10 05 42", "A0 00 00 2C 10 05 AF 36"},
    Combined{Direction::LeftUp,    LensCommand::Wide, "FF 01 00 4C 10 05 62", "A0 00 00 4C 10 05 AF 56"},
    Combined{Direction::LeftUp,    LensCommand::Far,  "FF 01 00 8C 10 05 A2", "A0 00 01 0C 10 05 AF 17"},
    Combined{Direction::LeftUp,    LensCommand::Near, "FF 01 01 0C 10 05 23", "A0 00 02 0C 10 05 AF 14"},
    Combined{Direction::LeftDown,  LensCommand::Tele, "FF 01 00 34 10 05 4A", "A0 00 00 34 10 05 AF 2E"},
    Combined{Direction::LeftDown,  LensCommand::Wide, "FF 01 00 54 10 05 6A", "A0 00 00 54 10 05 AF 4E"},
    Combined{Direction::LeftDown,  LensCommand::Far,  "FF 01 00 94 10 05 AA", "A0 00 01 14 10 05 AF 0F"},
    Combined{Direction::LeftDown,  LensCommand::Near, "FF 01 01 14 10 05 2B", "A0 00 02 14 10 05 AF 0C"},
    Combined{Direction::RightUp,   LensCommand::Tele, "FF 01 00 2A 10 05 40", "A0 00 00 2A 10 05 AF 30"},
    Combined{Direction::RightUp,   LensCommand::Wide, "FF 01 00 4A 10 05 60", "A0 00 00 4A 10 05 AF 50"},
    Combined{Direction::RightUp,   LensCommand::Far,  "FF 01 00 8A 10 05 A0", "A0 00 01 0A 10 05 AF 11"},
    Combined{Direction::RightUp,   LensCommand::Near, "FF 01 01 0A 10 05 21", "A0 00 02 0A 10 05 AF 12"},
    Combined{Direction::RightDown, LensCommand::Tele, "FF 01 00 32 10 05 48", "A0 00 00 32 10 05 AF 28"},
    Combined{Direction::RightDown, LensCommand::Wide, "FF 01 00 52 10 05 68", "A0 00 00 52 10 05 AF 48"},
    Combined{Direction::RightDown, LensCommand::Far,  "FF 01 00 92 10 05 A8", "A0 00 01 12 10 05 AF 09"},
    Combined{Direction::RightDown, LensCommand::Near, "FF 01 01 12 10 05 29", "A0 00 02 12 10 05 AF 0A"}
));
// clang-format on

// A combined frame to a camera that is then deselected: its stop goes first, in its protocol,
// and the holds go on to the new camera, still as one frame.
TEST(CombinedFrames, TheCameraChangingUnderBoth) {
  Fixture f;
  f.panel.protocol = kPelcoP;
  f.motion.Drive(MoveInput::Stick, Direction::Up, kSpeeds);
  f.motion.StartLens(kClientB, LensCommand::Tele);
  f.line.take();
  f.panel.address = 1;
  f.motion.TargetChanged();
  f.motion.Timer2Timer();
  // Entry 2 is address 01: 22 ^ 01 = 23.
  EXPECT_EQ(f.line.take(), (std::vector<Bytes>{kStopP, hex("A0 01 00 28 00 05 AF 23")}));
}

}  // namespace
