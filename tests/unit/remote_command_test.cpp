// The remote-control line parser: every command as a client writes it, and the lines it refuses.
#include <gtest/gtest.h>

#include <string>

#include "input/remote/RemoteCommand.h"

namespace {

// One line the parser must accept, with the fields its command should carry. Rows are built
// positionally, so a row that needs a number must also spell out direction, speed, lens and
// preset; the defaults it leaves stand as expectations.
struct Good {
  const char* line;
  RemoteVerb verb;
  Direction direction = Direction::None;
  int speed = -1;  // -1: no speed given
  LensCommand lens = LensCommand::Stop;
  PresetAction preset = PresetAction::Call;
  int number = 0;
};

// gtest finds this overload by argument lookup and uses it to name each table row by its quoted
// line in test output.
void PrintTo(const Good& c, std::ostream* os) {
  *os << '"' << c.line << '"';
}

class RemoteLine : public ::testing::TestWithParam<Good> {};

// Each row is parsed once, and every field of the resulting command is compared against the row.
TEST_P(RemoteLine, ParsesToItsCommand) {
  const Good& g = GetParam();
  const RemoteParse p = parseRemoteLine(g.line);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.command.verb, g.verb);
  EXPECT_EQ(p.command.direction, g.direction);
  // A speed of -1 expects hasSpeed false, so "move down 0" checks that an explicit 0 is told apart
  // from no speed at all.
  EXPECT_EQ(p.command.hasSpeed, g.speed >= 0);
  if (g.speed >= 0) {
    EXPECT_EQ(p.command.speed, g.speed);
  }
  // The lens and preset fields are compared only for their own verbs, so the Stop and Call
  // defaults in other rows constrain nothing.
  if (g.verb == RemoteVerb::Lens) {
    EXPECT_EQ(p.command.lens, g.lens);
  }
  if (g.verb == RemoteVerb::Preset) {
    EXPECT_EQ(p.command.preset, g.preset);
  }
  // The number is checked on every row. Rows that give none expect 0, protocol rows expect an
  // index (Pelco-D 0 up to sl 3), and baud rows expect the rate itself.
  EXPECT_EQ(p.command.number, g.number);
}

using V = RemoteVerb;
using D = Direction;
using L = LensCommand;
using P = PresetAction;

// "MOVE Up 032" expects 32, so leading zeros pass in a speed, while the refused table turns away
// "baud 02400".
INSTANTIATE_TEST_SUITE_P(
    Table, RemoteLine,
    ::testing::Values(
        Good{"move up", V::Move, D::Up}, Good{"move down 0", V::Move, D::Down, 0},
        Good{"move left 64", V::Move, D::Left, 64}, Good{"move right 7", V::Move, D::Right, 7},
        Good{"move up-left", V::Move, D::LeftUp}, Good{"move up-right 32", V::Move, D::RightUp, 32},
        Good{"move down-left 1", V::Move, D::LeftDown, 1},
        Good{"move down-right", V::Move, D::RightDown}, Good{"MOVE Up 032", V::Move, D::Up, 32},
        Good{"  move\tup   5 ", V::Move, D::Up, 5}, Good{"stop", V::Stop}, Good{"Stop", V::Stop},
        Good{"zoom tele", V::Lens, D::None, -1, L::Tele},
        Good{"zoom wide", V::Lens, D::None, -1, L::Wide},
        Good{"focus far", V::Lens, D::None, -1, L::Far},
        Good{"focus near", V::Lens, D::None, -1, L::Near}, Good{"lens stop", V::LensStop},
        Good{"release", V::Release}, Good{"Release", V::Release},
        Good{"lens release", V::LensRelease}, Good{"LENS  Release", V::LensRelease},
        Good{"preset call 1", V::Preset, D::None, -1, L::Stop, P::Call, 1},
        Good{"preset set 255", V::Preset, D::None, -1, L::Stop, P::Set, 255},
        Good{"preset clear 0", V::Preset, D::None, -1, L::Stop, P::Clear, 0}, Good{"auto", V::Auto},
        Good{"cameras", V::Cameras}, Good{"CAMERAS", V::Cameras}, Good{"status", V::Status},
        Good{"camera 1", V::Camera, D::None, -1, L::Stop, P::Call, 1},
        Good{"camera 255", V::Camera, D::None, -1, L::Stop, P::Call, 255},
        Good{"protocol Pelco-D", V::Protocol, D::None, -1, L::Stop, P::Call, 0},
        Good{"protocol pelco-p", V::Protocol, D::None, -1, L::Stop, P::Call, 1},
        Good{"Protocol B01", V::Protocol, D::None, -1, L::Stop, P::Call, 2},
        Good{"PROTOCOL sl", V::Protocol, D::None, -1, L::Stop, P::Call, 3},
        Good{"baud 1200", V::Baud, D::None, -1, L::Stop, P::Call, 1200},
        Good{"BAUD 9600", V::Baud, D::None, -1, L::Stop, P::Call, 9600}));

// The token keeps characters such as +, / and = untouched, and a token of exactly kMaxTokenBytes
// is accepted; the refused table tries one byte more.
TEST(RemoteAuth, TakesTheTokenAsWritten) {
  const RemoteParse p = parseRemoteLine("auth Ab3+/=x");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.command.verb, RemoteVerb::Auth);
  EXPECT_EQ(p.command.token, "Ab3+/=x");
  EXPECT_TRUE(parseRemoteLine("auth " + std::string(kMaxTokenBytes, 'a')).ok);
}

// One line the parser must refuse. The line is a std::string so that a row can hold an embedded
// NUL: "stop\0" is built with length 5, where a const char* would stop at the NUL.
struct Bad {
  const char* what;
  std::string line;
};

void PrintTo(const Bad& c, std::ostream* os) {
  *os << c.what;
}

class RemoteRefused : public ::testing::TestWithParam<Bad> {};

// Only refusal with some non-empty reason is required; the wording of the error is not checked
// here.
TEST_P(RemoteRefused, WithAReason) {
  const RemoteParse p = parseRemoteLine(GetParam().line);
  EXPECT_FALSE(p.ok);
  EXPECT_FALSE(p.error.empty());
}

// The rows bracket each range: speed 64 passes and 65 fails, presets run 0 to 255, cameras 1 to
// 255, and baud takes only 1200, 2400, 4800 or 9600.
INSTANTIATE_TEST_SUITE_P(
    Table, RemoteRefused,
    ::testing::Values(
        Bad{"empty", ""}, Bad{"blanks", "  \t "}, Bad{"unknown", "jump"}, Bad{"move alone", "move"},
        Bad{"unknown direction", "move north"}, Bad{"direction with a blank", "move up - left"},
        Bad{"speed 65", "move up 65"}, Bad{"speed 1000", "move up 1000"},
        Bad{"signed speed", "move up -1"}, Bad{"plus speed", "move up +1"},
        Bad{"hex speed", "move up 0x10"}, Bad{"speed and more", "move up 1 2"},
        Bad{"stop with a word", "stop now"}, Bad{"zoom far", "zoom far"},
        Bad{"focus tele", "focus tele"}, Bad{"zoom alone", "zoom"}, Bad{"lens tele", "lens tele"},
        Bad{"release with a word", "release move"}, Bad{"lens alone", "lens"},
        Bad{"lens release and more", "lens release now"},
        Bad{"preset without number", "preset call"}, Bad{"preset 256", "preset call 256"},
        Bad{"preset go", "preset go 1"}, Bad{"camera 0", "camera 0"},
        Bad{"clear with a name", "preset clear 3 Dock"},
        Bad{"set without a number", "preset set Dock"},
        Bad{"set 256 with a name", "preset set 256 Dock"}, Bad{"cameras and more", "cameras all"},
        Bad{"camera 256", "camera 256"}, Bad{"camera alone", "camera"}, Bad{"auth alone", "auth"},
        Bad{"auth two", "auth a b"}, Bad{"protocol alone", "protocol"},
        Bad{"protocol unknown", "protocol pelco"}, Bad{"protocol index", "protocol 0"},
        Bad{"protocol and more", "protocol SL now"}, Bad{"baud alone", "baud"},
        Bad{"baud off the list", "baud 19200"}, Bad{"baud 960", "baud 960"},
        Bad{"baud with a zero", "baud 02400"}, Bad{"baud signed", "baud +240"},
        Bad{"baud and more", "baud 2400 8N1"},
        Bad{"token too long", "auth " + std::string(kMaxTokenBytes + 1, 'a')},
        Bad{"control byte in the token", std::string("auth a\x01") + "b"},
        Bad{"NUL inside", std::string("stop\0", 5)}, Bad{"not UTF-8", "move \xff\xfe"}));

// A name is the rest of the line, its inner blanks kept; digits alone are still a number.
struct NamedCase {
  // When the word after the action is not digits alone, number stays 0 and the rest of the line is
  // the name, so "3rd floor" is a name.
  std::string line;
  PresetAction action;
  int number;
  std::string name;
};

TEST(RemotePresetNames, TakeTheRestOfTheLine) {
  // Blanks around a name are trimmed while blanks inside it are kept, and a multibyte UTF-8 name
  // comes back byte for byte.
  const NamedCase cases[] = {
      {"preset call Front door", P::Call, 0, "Front door"},
      {"preset call   Front  door \t", P::Call, 0, "Front  door"},
      {"PRESET CALL 12", P::Call, 12, ""},
      {"preset call 3rd floor", P::Call, 0, "3rd floor"},
      {"preset call \xE5\xA4\xA7\xE9\x97\xA8", P::Call, 0, "\xE5\xA4\xA7\xE9\x97\xA8"},
      {"preset set 200 Loading bay", P::Set, 200, "Loading bay"},
      {"preset set 7", P::Set, 7, ""},
      {"preset clear 9", P::Clear, 9, ""},
  };
  // The ASSERT ends the test at the first line that fails to parse, and each check streams the
  // line so the failing case is named.
  for (const NamedCase& c : cases) {
    const RemoteParse p = parseRemoteLine(c.line);
    ASSERT_TRUE(p.ok) << c.line << ": " << p.error;
    EXPECT_EQ(p.command.verb, V::Preset) << c.line;
    EXPECT_EQ(p.command.preset, c.action) << c.line;
    EXPECT_EQ(p.command.number, c.number) << c.line;
    EXPECT_EQ(p.command.name, c.name) << c.line;
  }
}

}  // namespace
