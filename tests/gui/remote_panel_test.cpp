// Remote control on the real window: clients on 127.0.0.1 (the test's own, and socat as a user
// runs it) drive the panel, whose port is a pseudo-terminal. Frames worked by hand:
//   Pelco P: A0 <address index> <data 1..4> AF <XOR of bytes 0..6>   (A0 ^ AF = 0F)
//   Pelco D: FF <address> <data 1..4> <sum of bytes 1..5, low byte>
// Moves are 00 <bits> <pan speed> <tilt speed> (right 02, left 04, up 08, down 10); tele 00 20,
// wide 00 40; focus far/near P 01 00 / 02 00, D 00 80 / 01 00; presets 00 <03 set, 05 clear,
// 07 call> 00 N; AUTO is clear 71 (0x47).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSignalBlocker>
#include <algorithm>
#include <string>
#include <vector>

#include "input/remote/RemoteControl.h"
#include "input/remote/RemoteSettings.h"
#include "support/CheapHash.h"
#include "support/GuiSupport.h"
#include "support/HexBytes.h"
#include "support/LineClient.h"
#include "support/PtyLink.h"

namespace {

using namespace std::chrono_literals;
using gui::Bytes;
using gui::concat;
using gui::kMoreThanATick;
using support::LineClient;

const QByteArray kToken = "5e5e7a7a1c1c2b2b3d3d4e4e5f5f6a6a";

const Bytes kStopP = hex("A0 00 00 00 00 00 AF 0F");
const Bytes kUpP = hex("A0 00 00 08 00 20 AF 27");  // tilt up 32, the speed box's value
const Bytes kDownP = hex("A0 00 00 10 00 20 AF 3F");
const Bytes kLeftP = hex("A0 00 00 04 20 00 AF 2B");
const Bytes kUp10P = hex("A0 00 00 08 00 0A AF 0D");
const Bytes kUp10TeleP = hex("A0 00 00 28 00 0A AF 2D");  // one frame: the move's bits and TELE's
const Bytes kTeleP = hex("A0 00 00 20 00 00 AF 2F");

// Companion repeats a held key's command at this pace.
constexpr auto kRefreshEvery = 300ms;

// The Pelco P frames in `bytes`, one text each, with each run of repeats counted once: what the
// camera was told, in order, whatever the number of ticks.
std::vector<std::string> told(const Bytes& bytes) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    const std::string frame = hexText(
        Bytes(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + 8)));
    if (out.empty() || out.back() != frame) {
      out.push_back(frame);
    }
  }
  if (bytes.size() % 8 != 0) {
    out.emplace_back("(a cut frame)");
  }
  return out;
}

std::vector<std::string> told(std::initializer_list<Bytes> frames) {
  std::vector<std::string> out;
  for (const Bytes& f : frames) {
    out.push_back(hexText(f));
  }
  return out;
}

// Repeats of `move` (the ticks while something else happened), then exactly one stop.
bool movesThenOneStop(const Bytes& got, const Bytes& move) {
  if (got.size() < 8 || got.size() % 8 != 0 || Bytes(got.end() - 8, got.end()) != kStopP) {
    return false;
  }
  for (std::size_t i = 0; i + 8 < got.size(); i += 8) {
    if (Bytes(got.begin() + static_cast<long>(i), got.begin() + static_cast<long>(i + 8)) != move) {
      return false;
    }
  }
  return true;
}

// The panel's remote control on an ephemeral loopback port; the port, or 0 when it failed.
std::uint16_t startRemote(gui::Panel& panel, std::chrono::milliseconds lease,
                          const QByteArray& hash) {
  RemoteOptions options;
  options.address = QHostAddress::LocalHost;
  options.port = 0;
  options.tokenHash = hash.toStdString();
  options.lease = lease;
  QString error;
  EXPECT_TRUE(panel.form1->attachRemote(options, &error)) << error.toStdString();
  return panel.form1->remote() != nullptr ? panel.form1->remote()->serverPort() : 0;
}

std::unique_ptr<LineClient> authenticated(std::uint16_t port) {
  auto c = std::make_unique<LineClient>(port);
  EXPECT_TRUE(c->connected());
  c->send("auth " + kToken + "\n");
  EXPECT_EQ(c->answer(), "ok");
  return c;
}

// Sends `line` every kRefreshEvery for `span`, as a held key does; the answers, in order.
std::vector<QByteArray> refresh(LineClient& c, const QByteArray& line,
                                std::chrono::milliseconds span) {
  std::vector<QByteArray> answers;
  QElapsedTimer refreshing;
  refreshing.start();
  while (refreshing.elapsed() < span.count()) {
    c.send(line + "\n");
    answers.push_back(c.answer());
    gui::runFor(kRefreshEvery);
  }
  return answers;
}

std::vector<QByteArray> all(const QByteArray& answer, std::size_t count) {
  return std::vector<QByteArray>(count, answer);
}

class Remote : public ::testing::Test {
 protected:
  void start(std::chrono::milliseconds lease = 1000ms, const QByteArray& hash = cheapHash(kToken)) {
    port = startRemote(panel, lease, hash);
    ASSERT_NE(port, 0);
  }
  void logIn() {
    panel.logIn();
    ASSERT_TRUE(gui::eventually([&] { return panel.form1->isEnabled(); }));
    panel.quiet();
  }
  std::unique_ptr<LineClient> client() { return authenticated(port); }
  void protocol(int index) { panel.in1<QComboBox>("protocol")->setCurrentIndex(index); }
  // What the line got since it was last read, without waiting for it to go quiet.
  Bytes sent() { return panel.pty.read(65536, 50ms); }

  gui::Panel panel;
  std::uint16_t port = 0;
};

struct FrameCase {
  const char* what;
  int protocol;
  std::vector<QByteArray> lines;  // each answered "ok"
  const char* frames;             // what the line shows right after them, nothing more
};

void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.what;
}

class RemoteFrames : public Remote, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(RemoteFrames, AreTheButtonsFrames) {
  start();
  logIn();
  protocol(GetParam().protocol);
  panel.quiet();
  const auto c = client();
  for (const QByteArray& line : GetParam().lines) {
    c->send(line + "\n");
    EXPECT_EQ(c->answer(), "ok") << line.toStdString();
  }
  // Less than a tick: only what the commands sent at once.
  const Bytes got = panel.quiet(100ms);
  EXPECT_EQ(hexText(got), hexText(hex(GetParam().frames)));
  // Whatever was started ends with the connection; the line is then quiet.
  c->socket().abort();
  panel.quiet(kMoreThanATick);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, RemoteFrames, ::testing::Values(
    FrameCase{"P move up 32",          1, {"move up 32"},         "A0 00 00 08 00 20 AF 27"},
    FrameCase{"P move up, box 32",     1, {"move up"},            "A0 00 00 08 00 20 AF 27"},
    FrameCase{"P move left 16",        1, {"move left 16"},       "A0 00 00 04 10 00 AF 1B"},
    FrameCase{"P move down-right 5",   1, {"move down-right 5"},  "A0 00 00 12 05 05 AF 1D"},
    FrameCase{"P move up-left 64",     1, {"move up-left 64"},    "A0 00 00 0C 40 40 AF 03"},
    FrameCase{"P move then stop",      1, {"move right 1", "stop"},
              "A0 00 00 02 01 00 AF 0C A0 00 00 00 00 00 AF 0F"},
    FrameCase{"P zoom tele",           1, {"zoom tele"},          "A0 00 00 20 00 00 AF 2F"},
    FrameCase{"P zoom wide, lens stop",1, {"zoom wide", "lens stop"},
              "A0 00 00 40 00 00 AF 4F A0 00 00 00 00 00 AF 0F"},
    FrameCase{"P focus far",           1, {"focus far"},          "A0 00 01 00 00 00 AF 0E"},
    FrameCase{"P focus near",          1, {"focus near"},         "A0 00 02 00 00 00 AF 0D"},
    FrameCase{"P preset call 7",       1, {"preset call 7"},      "A0 00 00 07 00 07 AF 0F"},
    FrameCase{"P preset set 3",        1, {"preset set 3"},       "A0 00 00 03 00 03 AF 0F"},
    FrameCase{"P preset clear 255",    1, {"preset clear 255"},   "A0 00 00 05 00 FF AF F5"},
    FrameCase{"P auto",                1, {"auto"},               "A0 00 00 05 00 47 AF 4D"},
    FrameCase{"P camera 3, call 1",    1, {"camera 3", "preset call 1"}, "A0 02 00 07 00 01 AF 0B"},
    FrameCase{"D move up 32",          0, {"move up 32"},         "FF 01 00 08 00 20 29"},
    FrameCase{"D move left 16",        0, {"move left 16"},       "FF 01 00 04 10 00 15"},
    FrameCase{"D move down-right 5",   0, {"move down-right 5"},  "FF 01 00 12 05 05 1D"},
    FrameCase{"D move then stop",      0, {"move down 9", "stop"},
              "FF 01 00 10 00 09 1A FF 01 00 00 00 00 01"},
    FrameCase{"D zoom tele",           0, {"zoom tele"},          "FF 01 00 20 00 00 21"},
    FrameCase{"D zoom wide",           0, {"zoom wide"},          "FF 01 00 40 00 00 41"},
    FrameCase{"D focus far",           0, {"focus far"},          "FF 01 00 80 00 00 81"},
    FrameCase{"D focus near, lens stop", 0, {"focus near", "lens stop"},
              "FF 01 01 00 00 00 02 FF 01 00 00 00 00 01"},
    FrameCase{"D preset call 7",       0, {"preset call 7"},      "FF 01 00 07 00 07 0F"},
    FrameCase{"D preset set 3",        0, {"preset set 3"},       "FF 01 00 03 00 03 07"},
    FrameCase{"D preset clear 255",    0, {"preset clear 255"},   "FF 01 00 05 00 FF 05"},
    FrameCase{"D auto",                0, {"auto"},               "FF 01 00 05 00 47 4D"},
    FrameCase{"D camera 3, call 1",    0, {"camera 3", "preset call 1"}, "FF 03 00 07 00 01 0B"},
    FrameCase{"B01 sends nothing",     2, {"move up 5", "zoom tele", "preset call 1", "auto", "stop"}, ""},
    FrameCase{"SL sends nothing",      3, {"move left", "focus far", "lens stop", "preset set 2"}, ""}));
// clang-format on

TEST_F(Remote, StatusSaysWhatThePanelShows) {
  start();
  logIn();
  const auto c = client();
  c->send("status\n");
  EXPECT_EQ(c->answer(),
            "ok camera=1 protocol=Pelco-P port=COM1 baud=9600 link=up logged-in=yes moving=no "
            "camera-name="
            " position=off pan= tilt= zoom= position-age-ms= goto=none");
  c->send("camera 12\nmove up 3\nstatus\n");
  EXPECT_EQ(c->answer(), "ok");
  EXPECT_EQ(c->answer(), "ok");
  EXPECT_EQ(c->answer(),
            "ok camera=12 protocol=Pelco-P port=COM1 baud=9600 link=up logged-in=yes moving=yes "
            "camera-name="
            " position=off pan= tilt= zoom= position-age-ms= goto=none");
  EXPECT_EQ(panel.in1<QComboBox>("address")->currentText(), "12");
  // The protocol and the rate through the panel's lists, as the operator chooses them.
  c->send("stop\nprotocol pelco-d\nbaud 2400\nstatus\n");
  EXPECT_EQ(c->answer(), "ok");
  EXPECT_EQ(c->answer(), "ok");
  EXPECT_EQ(c->answer(), "ok");
  EXPECT_EQ(c->answer(),
            "ok camera=12 protocol=Pelco-D port=COM1 baud=2400 link=up logged-in=yes moving=no "
            "camera-name="
            " position=off pan= tilt= zoom= position-age-ms= goto=none");
  EXPECT_EQ(panel.in1<QComboBox>("protocol")->currentText(), "Pelco-D");
  EXPECT_EQ(panel.in1<QComboBox>("bps")->currentText(), "2400");
  EXPECT_EQ(outputSpeedOf(panel.pty.masterFd()), B2400);
}

TEST_F(Remote, ListensOnLoopbackOnly) {
  for (const QHostAddress& address :
       {QHostAddress(QHostAddress::AnyIPv4), QHostAddress(QHostAddress::Any),
        QHostAddress(QHostAddress::AnyIPv6)}) {
    RemoteOptions options;
    options.address = address;
    options.tokenHash = cheapHash(kToken).toStdString();
    QString error;
    EXPECT_FALSE(panel.form1->attachRemote(options, &error)) << address.toString().toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("not a loopback address"))) << error.toStdString();
    EXPECT_EQ(panel.form1->remote(), nullptr);
  }
}

// Before the login only `status` is answered, and says so; everything else is locked.
TEST_F(Remote, NothingActsBeforeTheLogin) {
  start();
  const auto c = client();
  for (const char* line : {"move up 5", "stop", "zoom tele", "focus near", "lens stop",
                           "preset call 1", "preset set 2", "auto", "camera 2"}) {
    c->send(QByteArray(line) + "\n");
    EXPECT_EQ(c->answer(), "error locked") << line;
  }
  c->send("status\n");
  EXPECT_EQ(c->answer(),
            "ok camera=1 protocol=Pelco-P port=COM1 baud=9600 link=up logged-in=no moving=no "
            "camera-name="
            " position=off pan= tilt= zoom= position-age-ms= goto=none");
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  EXPECT_EQ(panel.in1<QComboBox>("address")->currentText(), "1");
  // The same connection is let in by the login.
  logIn();
  c->send("status\n");
  EXPECT_EQ(c->answer(),
            "ok camera=1 protocol=Pelco-P port=COM1 baud=9600 link=up logged-in=yes moving=no "
            "camera-name="
            " position=off pan= tilt= zoom= position-age-ms= goto=none");
}

// Behind a start-up box the panel is not yet shown, and so never disabled by its login window:
// it is locked all the same, until a login.
TEST(RemoteStartUp, BehindAStartUpBoxEverythingButStatusIsLocked) {
  gui::Panel panel(gui::shippedLikeCheck(), {}, nullptr, gui::Shown::Later);
  const std::uint16_t port = startRemote(panel, 1000ms, cheapHash(kToken));
  ASSERT_NE(port, 0);
  ASSERT_TRUE(panel.form1->isEnabled());
  const auto c = authenticated(port);
  for (const char* line : {"move up 5", "zoom tele", "preset call 1", "camera 2"}) {
    c->send(QByteArray(line) + "\n");
    EXPECT_EQ(c->answer(), "error locked") << line;
  }
  c->send("status\n");
  EXPECT_EQ(c->answer(),
            "ok camera=1 protocol=Pelco-P port=COM1 baud=9600 link=up logged-in=no moving=no "
            "camera-name="
            " position=off pan= tilt= zoom= position-age-ms= goto=none");
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  // The box dismissed: the panel shows, the login opens it.
  panel.form1->show();
  panel.logIn();
  ASSERT_TRUE(gui::eventually([&] { return panel.form1->isEnabled(); }));
  panel.quiet();
  c->send("move up\n");
  EXPECT_EQ(c->answer(), "ok");
  EXPECT_EQ(panel.frames(8), kUpP);
}

TEST_F(Remote, ASpeedBoxWithNoIntegerMovesNothing) {
  start();
  logIn();
  QLineEdit* box = panel.in1<QLineEdit>("Edit2");
  {
    const QSignalBlocker quiet(box);
    box->setText(QStringLiteral("fast"));
  }
  const auto c = client();
  c->send("move up\n");
  EXPECT_TRUE(c->answer().startsWith("error ")) << "the move was taken";
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
}

// The move goes at once, the 300 ms repeat carries it, and the lease's end sends one stop; a
// refresh before the lease only extends it, with no frame of its own.
TEST_F(Remote, ASilentClientsMoveStopsAtTheLease) {
  constexpr auto kLease = 700ms;
  start(kLease);
  logIn();
  const auto c = client();
  c->send("move up\n");
  EXPECT_EQ(c->answer(), "ok");
  ASSERT_EQ(panel.frames(8), kUpP);

  // The same move again every 200 ms for a second.
  Bytes seen;
  QElapsedTimer refreshing;
  refreshing.start();
  QElapsedTimer sinceLast;
  while (refreshing.elapsed() < 1000) {
    gui::runFor(200ms);
    c->send("move up\n");
    EXPECT_EQ(c->answer(), "ok");
    sinceLast.start();
  }
  // Then silence: frames until the stop, which must come well before a lease that never runs
  // out would be caught by the test's own timeout.
  const auto deadline = kLease + 2s;
  qint64 stoppedAfter = -1;
  while (sinceLast.elapsed() < deadline.count()) {
    const Bytes frame = panel.pty.read(8, 3s);
    if (frame.size() != 8) {
      break;
    }
    if (frame == kStopP) {
      stoppedAfter = sinceLast.elapsed();
      break;
    }
    seen.insert(seen.end(), frame.begin(), frame.end());
  }
  ASSERT_GE(stoppedAfter, 0) << "no stop within " << deadline.count()
                             << " ms of the last refresh; seen " << hexText(seen);
  for (std::size_t i = 0; i < seen.size(); i += 8) {
    EXPECT_EQ(Bytes(seen.begin() + static_cast<long>(i), seen.begin() + static_cast<long>(i + 8)),
              kUpP);
  }
  // About 1.7 s of hold at one repeat per 300 ms: never one frame per refresh (that would be
  // ten more).
  const std::size_t repeats = seen.size() / 8;
  EXPECT_GE(repeats, 4U);
  EXPECT_LE(repeats, 7U) << "a refresh sent a frame of its own";
  // At the lease after the last refresh: a precise timer is not early; late by a tick at most
  // on a quiet machine.
  EXPECT_GE(stoppedAfter, kLease.count() - 20);
  std::printf("stop %lld ms after the last refresh (lease %lld ms)\n",
              static_cast<long long>(stoppedAfter), static_cast<long long>(kLease.count()));
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty()) << "more after the stop";
  c->send("status\n");
  EXPECT_TRUE(c->answer().contains("moving=no camera-name= "));
}

TEST_F(Remote, AResetConnectionStopsAtOnce) {
  start(5000ms);  // far longer than the wait below: the stop is the reset's, not the lease's
  logIn();
  auto c = client();
  c->send("move left\n");
  EXPECT_EQ(c->answer(), "ok");
  ASSERT_EQ(panel.frames(8), kLeftP);
  const linger hard{1, 0};
  ASSERT_EQ(setsockopt(static_cast<int>(c->socket().socketDescriptor()), SOL_SOCKET, SO_LINGER,
                       &hard, sizeof hard),
            0);
  c->socket().abort();
  const Bytes rest = panel.quiet(kMoreThanATick, 2s);
  EXPECT_TRUE(rest == kStopP || rest == concat({kLeftP, kStopP})) << hexText(rest);
}

TEST_F(Remote, BadLinesFromTheHolderStopItsMove) {
  start(5000ms);
  logIn();
  const auto c = client();
  c->send("move up\n");
  EXPECT_EQ(c->answer(), "ok");
  ASSERT_EQ(panel.frames(8), kUpP);
  c->send("move sideways\n");
  EXPECT_EQ(c->answer(), "error unknown direction");
  const Bytes rest = panel.quiet(kMoreThanATick, 2s);
  EXPECT_TRUE(rest == kStopP || rest == concat({kUpP, kStopP})) << hexText(rest);
}

TEST_F(Remote, MouseAndRemoteShareOneHold) {
  start(5000ms);
  logIn();
  auto c = client();
  // The remote moves; the mouse takes the move over; the client going away ends nothing.
  c->send("move up\n");
  EXPECT_EQ(c->answer(), "ok");
  ASSERT_EQ(panel.frames(8), kUpP);
  HoldButton* left = panel.in1<HoldButton>("Button9");
  QTest::mousePress(left, Qt::LeftButton);
  c.reset();
  // Two ticks' time, then whole frames: the mouse's hold repeats, and no stop came.
  gui::runFor(700ms);
  const Bytes seen = panel.pty.read(4096, 50ms);
  EXPECT_GE(seen.size(), 8U);
  for (std::size_t i = 0; i + 8 <= seen.size(); i += 8) {
    EXPECT_NE(Bytes(seen.begin() + static_cast<long>(i), seen.begin() + static_cast<long>(i) + 8),
              kStopP)
        << "the client's end stopped the mouse's move: " << hexText(seen);
  }
  // A remote stop ends the mouse's hold, with one stop.
  const auto other = client();
  other->send("stop\n");
  EXPECT_EQ(other->answer(), "ok");
  const Bytes rest = panel.quiet(kMoreThanATick, 2s);
  EXPECT_TRUE(movesThenOneStop(rest, kLeftP)) << hexText(rest);
  // The mouse's own release afterwards sends nothing more: the hold is already over.
  QTest::mouseRelease(left, Qt::LeftButton);
  const Bytes after = panel.quiet(kMoreThanATick);
  EXPECT_TRUE(after.empty() || after == kStopP) << hexText(after);
}

// Two clients, two holds: A's move and B's zoom are one frame while both are on, and A's end
// (its lease, or its connection closed) ends only A's move, with the frame of B's zoom alone,
// however long B refreshes.
struct TwoClientsCase {
  const char* name;
  bool aCloses;  // else A falls silent and its lease runs out
};

void PrintTo(const TwoClientsCase& c, std::ostream* os) {
  *os << c.name;
}

class TwoClients : public Remote, public ::testing::WithParamInterface<TwoClientsCase> {};

TEST_P(TwoClients, OneClientsZoomKeepsNoOtherClientsMoveAlive) {
  start(GetParam().aCloses ? 5000ms : 700ms);
  logIn();
  auto a = client();
  const auto b = client();
  a->send("move up 10\n");
  EXPECT_EQ(a->answer(), "ok");
  std::vector<QByteArray> answers = refresh(*b, "zoom tele", 900ms);
  if (GetParam().aCloses) {
    a->socket().abort();
    a.reset();
  }
  const std::vector<QByteArray> later = refresh(*b, "zoom tele", 1500ms);
  answers.insert(answers.end(), later.begin(), later.end());
  EXPECT_EQ(answers, all("ok", answers.size()));
  const Bytes whileB = sent();
  EXPECT_EQ(told(whileB), told({kUp10P, kUp10TeleP, kTeleP})) << hexText(whileB);
  // Only the frame of the zoom alone after A's end: the zoom is not repeated.
  EXPECT_EQ(Bytes(whileB.end() - 8, whileB.end()), kTeleP);
  b->send("lens stop\n");
  EXPECT_EQ(b->answer(), "ok");
  EXPECT_EQ(panel.quiet(kMoreThanATick), kStopP);
}

INSTANTIATE_TEST_SUITE_P(Table, TwoClients,
                         ::testing::Values(TwoClientsCase{"ALeaseRunsOut", false},
                                           TwoClientsCase{"AConnectionCloses", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// How a refused client lets go: by its own `stop` or `release`, or by a whole lease of silence.
struct LetGo {
  const char* name;
  const char* line;  // nullptr: silence
};

void PrintTo(const LetGo& c, std::ostream* os) {
  *os << c.name;
}

class Refused : public Remote, public ::testing::WithParamInterface<LetGo> {
 protected:
  static constexpr auto kLease = 1000ms;
  void letGo(LineClient& c) {
    if (GetParam().line == nullptr) {
      gui::runFor(kLease + 200ms);
    } else {
      c.send(QByteArray(GetParam().line) + "\n");
      EXPECT_EQ(c.answer(), "ok");
    }
  }
};

// The operator holds UP with the mouse while a client refreshes `move down`: the client is
// refused from then on, through the operator's release and for as long as it refreshes, and
// never takes the move back.
TEST_P(Refused, ARefreshNeverTakesTheMoveBackFromTheOperator) {
  start(kLease);
  logIn();
  const auto c = client();
  std::vector<QByteArray> answers = refresh(*c, "move down", 600ms);
  EXPECT_EQ(answers, all("ok", answers.size()));
  auto* up = panel.in1<HoldButton>("Button3");
  QTest::mousePress(up, Qt::LeftButton);
  answers = refresh(*c, "move down", 900ms);
  EXPECT_EQ(answers, all("error overtaken", answers.size()));
  QTest::mouseRelease(up, Qt::LeftButton);
  // Longer than the lease: the refused refreshes keep the client refused.
  answers = refresh(*c, "move down", 1500ms);
  EXPECT_EQ(answers, all("error overtaken", answers.size()));
  const Bytes seen = sent();
  EXPECT_EQ(told(seen), told({kDownP, kUpP, kStopP})) << hexText(seen);
  EXPECT_EQ(Bytes(seen.end() - 8, seen.end()), kStopP) << "the operator's release was not last";

  letGo(*c);
  sent();
  c->send("move down\n");
  EXPECT_EQ(c->answer(), "ok");
  EXPECT_EQ(panel.frames(8), kDownP);
  c->send("stop\n");
  EXPECT_EQ(c->answer(), "ok");
  EXPECT_TRUE(movesThenOneStop(panel.quiet(kMoreThanATick), kDownP));
}

// With MaxMoveSeconds=2 a client that refreshes `move up` for ever is stopped at the cap and
// refused from then on (the refused refreshes keep its lease, so the cap is not forgotten),
// until it lets go.
TEST_P(Refused, TheCapHoldsAClientThatKeepsRefreshing) {
  start(kLease);
  logIn();
  panel.form1->limitMoves(2s);
  const auto c = client();
  const std::vector<QByteArray> answers = refresh(*c, "move up", 4500ms);
  const auto firstCapped = std::find(answers.begin(), answers.end(), "error capped");
  ASSERT_NE(firstCapped, answers.end()) << "never capped";
  EXPECT_TRUE(
      std::all_of(answers.begin(), firstCapped, [](const QByteArray& a) { return a == "ok"; }));
  EXPECT_TRUE(std::all_of(firstCapped, answers.end(), [](const QByteArray& a) {
    return a == "error capped";
  })) << "a refresh after the cap moved again";
  // Refused for longer than a lease.
  EXPECT_GE(answers.end() - firstCapped, 5);
  const Bytes seen = sent();
  EXPECT_EQ(told(seen), told({kUpP, kStopP})) << hexText(seen);

  letGo(*c);
  EXPECT_TRUE(sent().empty()) << "letting go of a capped move sent something";
  c->send("move up\n");
  EXPECT_EQ(c->answer(), "ok");
  EXPECT_EQ(panel.frames(8), kUpP);
  c->socket().abort();
  EXPECT_TRUE(movesThenOneStop(panel.quiet(kMoreThanATick, 2s), kUpP));
}

INSTANTIATE_TEST_SUITE_P(Table, Refused,
                         ::testing::Values(LetGo{"ByStop", "stop"}, LetGo{"ByRelease", "release"},
                                           LetGo{"BySilence", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// Client A's move overtaken by B's: A's `release` is answered `ok` and B's move goes on with
// no stop on the line; A may then move again.
TEST_F(Remote, AReleaseAfterOvertakenLeavesTheOthersMove) {
  start(5000ms);
  logIn();
  const auto a = client();
  const auto b = client();
  a->send("move up 10\n");
  EXPECT_EQ(a->answer(), "ok");
  std::vector<QByteArray> answers = refresh(*b, "move left", 600ms);
  EXPECT_EQ(answers, all("ok", answers.size()));
  a->send("release\n");
  EXPECT_EQ(a->answer(), "ok");
  answers = refresh(*b, "move left", 900ms);
  EXPECT_EQ(answers, all("ok", answers.size()));
  const Bytes seen = sent();
  EXPECT_EQ(told(seen), told({kUp10P, kLeftP})) << "A's release stopped B: " << hexText(seen);

  a->send("move up 10\n");
  EXPECT_EQ(a->answer(), "ok");
  const Bytes again = sent();  // B's last tick may come first
  ASSERT_GE(again.size(), 8U);
  EXPECT_EQ(Bytes(again.end() - 8, again.end()), kUp10P) << hexText(again);
  a->send("release\n");
  EXPECT_EQ(a->answer(), "ok");
  EXPECT_TRUE(movesThenOneStop(panel.quiet(kMoreThanATick), kUp10P));
}

// With the port lost, commands whose frames cannot go are answered `error link down`; the
// stop that could not go is owed, and is the first frame when the port is back.
TEST(RemoteLink, ACommandThatCannotReachTheCameraSaysSo) {
  auto camera = std::make_unique<PtyPair>();
  PtyLink link(*camera);
  ASSERT_TRUE(link.valid());
  gui::Panel panel(gui::shippedLikeCheck(), [&link](const QString& name) {
    return name == QStringLiteral("COM1") ? link.path() : QString();
  });
  const std::uint16_t port = startRemote(panel, 5000ms, cheapHash(kToken));
  ASSERT_NE(port, 0);
  panel.logIn();
  ASSERT_TRUE(gui::eventually([&] { return panel.form1->isEnabled(); }));
  const auto c = authenticated(port);
  c->send("move left\n");
  EXPECT_EQ(c->answer(), "ok");
  EXPECT_EQ(camera->read(8, 3s), kLeftP);

  camera->closeSlave();
  camera->closeMaster();
  link.remove();
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  ASSERT_TRUE(gui::eventually([] { return QApplication::activeModalWidget() == nullptr; }));
  c->send("status\n");
  EXPECT_EQ(c->answer(),
            "ok camera=1 protocol=Pelco-P port=COM1 baud=9600 link=down logged-in=yes moving=yes "
            "camera-name="
            " position=off pan= tilt= zoom= position-age-ms= goto=none");
  for (const char* line :
       {"move left", "move up", "zoom tele", "lens stop", "preset call 1", "auto", "stop"}) {
    c->send(QByteArray(line) + "\n");
    EXPECT_EQ(c->answer(), "error link down") << line;
  }
  c->send("status\n");
  EXPECT_TRUE(c->answer().contains("moving=yes camera-name= ")) << "the stop is no longer owed";

  camera = std::make_unique<PtyPair>();
  link.point(*camera);
  EXPECT_EQ(camera->read(8, 5s), kStopP) << "the owed stop did not go first";
  EXPECT_TRUE(camera->readUntilQuiet(kMoreThanATick).empty());
  c->send("status\n");
  EXPECT_EQ(c->answer(),
            "ok camera=1 protocol=Pelco-P port=COM1 baud=9600 link=up logged-in=yes moving=no "
            "camera-name="
            " position=off pan= tilt= zoom= position-age-ms= goto=none");
}

// Eight local sockets that never send `auth` and a run of throwaway `auth` connections, at the
// token check's real cost: a client with the token still gets in and moves the camera.
TEST_F(Remote, TheTokenlessCannotHoldTheSocket) {
  start(1000ms, costlyHash(kToken));
  logIn();
  std::vector<std::unique_ptr<LineClient>> idle;
  idle.reserve(RemoteServer::kMaxClients);
  for (int i = 0; i < RemoteServer::kMaxClients; ++i) {
    idle.push_back(std::make_unique<LineClient>(port));
  }
  for (int i = 0; i < 20; ++i) {
    LineClient throwaway(port);
    throwaway.send("auth wrong-token\n");
    throwaway.socket().flush();
    throwaway.socket().abort();
  }
  QElapsedTimer waited;
  waited.start();
  const auto c = client();
  std::printf("the client with the token was answered after %lld ms\n",
              static_cast<long long>(waited.elapsed()));
  c->send("move up 5\n");
  EXPECT_EQ(c->answer(), "ok");
  EXPECT_EQ(panel.frames(8), hex("A0 00 00 08 00 05 AF 02"));
  c->send("stop\n");
  EXPECT_EQ(c->answer(), "ok");
  EXPECT_EQ(panel.quiet(kMoreThanATick), kStopP);
}

// socat as a user runs it: the move at once, and its stop when socat's connection ends.
TEST_F(Remote, SocatDrivesThePanel) {
  start(5000ms);
  logIn();
  QProcess socat;
  socat.start(
      QStringLiteral("sh"),
      {QStringLiteral("-c"), QStringLiteral("{ echo 'auth %1'; echo 'move right 7'; sleep 1; } | "
                                            "socat - TCP:127.0.0.1:%2")
                                 .arg(QString::fromLatin1(kToken))
                                 .arg(port)});
  ASSERT_TRUE(socat.waitForStarted());
  ASSERT_EQ(panel.frames(8), hex("A0 00 00 02 07 00 AF 0A"));
  ASSERT_TRUE(gui::eventually([&] { return socat.state() == QProcess::NotRunning; }, 10s));
  EXPECT_EQ(socat.readAllStandardOutput(), "ok\nok\n");
  const Bytes rest = panel.quiet(kMoreThanATick, 2s);
  ASSERT_GE(rest.size(), 8U);
  EXPECT_EQ(Bytes(rest.end() - 8, rest.end()), kStopP) << hexText(rest);
}

}  // namespace
