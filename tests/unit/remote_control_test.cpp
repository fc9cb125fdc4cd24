// The panel's remote control without a window: clients on 127.0.0.1 drive the owner of motion,
// whose frames are kept as written. No repeat ticks run here, so every frame is one a command
// or a lease's end sent. Pelco P, address 0:
//   A0 00 <data 1..4> AF <XOR of bytes 0..6>; up 08, left 04, then pan and tilt speed.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <memory>
#include <string>
#include <vector>

#include "command/CameraMotion.h"
#include "input/remote/RemoteControl.h"
#include "support/CheapHash.h"
#include "support/EventLoop.h"
#include "support/FakePanel.h"
#include "support/HexBytes.h"
#include "support/LineClient.h"

namespace {

using namespace std::chrono_literals;
using support::LineClient;

const QByteArray kToken = "3c4b5a6978879a0f1e2d3c4b5a697887";
constexpr auto kLease = 500ms;  // five refreshes apart: room for a slow machine

const char* const kUp10 = "A0 00 00 08 00 0A AF 0D";
const char* const kLeft5 = "A0 00 00 04 05 00 AF 0E";
const char* const kStop = "A0 00 00 00 00 00 AF 0F";

// What the commands chose, as "protocol 3", "baud 2400".
struct NoChoices : PanelChoices {
  void chooseAddress(int /*index*/) override {}
  void chooseProtocol(int index) override { chosen.push_back("protocol " + std::to_string(index)); }
  void chooseBaudRate(int rate) override { chosen.push_back("baud " + std::to_string(rate)); }
  std::vector<std::string> chosen;
};

class RemoteControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoteOptions options;
    options.address = QHostAddress::LocalHost;
    options.tokenHash = cheapHash(kToken).toStdString();
    options.lease = kLease;
    ASSERT_TRUE(control_.start(options));
  }
  std::unique_ptr<LineClient> client() {
    auto c = std::make_unique<LineClient>(control_.serverPort());
    c->send("auth " + kToken + "\n");
    EXPECT_EQ(c->answer(), "ok");
    return c;
  }
  static QByteArray ask(LineClient& c, const QByteArray& line) {
    c.send(line + "\n");
    return c.answer();
  }
  // The frames written since the last look, as text.
  std::vector<std::string> written() {
    std::vector<std::string> out;
    for (const Bytes& frame : sink_.frames) {
      out.push_back(hexText(frame));
    }
    sink_.frames.clear();
    return out;
  }
  // `line` every 100 ms for `span`: the answers that were not `expected`.
  static int refreshOtherThan(LineClient& c, const QByteArray& line, const QByteArray& expected,
                              std::chrono::milliseconds span) {
    int others = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < span.count()) {
      others += ask(c, line) == expected ? 0 : 1;
      support::runFor(100ms);
    }
    return others;
  }

  FakePanel panel_;
  CapturingSink sink_;
  TCommandRecord record_;
  CameraMotion motion_{panel_, sink_, record_};
  NoChoices choices_;
  RemoteControl control_{
      motion_, panel_, choices_,
      RemoteStatus{
          [] { return true; }, [] { return std::string("COM1"); }, [] { return true; }, {}, {}}};
};

// A client whose move another client took over is refused for as long as it refreshes; the
// other's lease is its own and ends only its move; silence for a lease lets the first move again;
// and a stop from any client still ends the move, whoever holds it.
TEST_F(RemoteControlTest, AClientOvertakenByAnotherStaysRefusedUntilItLetsGo) {
  const auto a = client();
  const auto b = client();
  EXPECT_EQ(ask(*a, "move up 10"), "ok");
  EXPECT_EQ(ask(*b, "move left 5"), "ok");
  EXPECT_EQ(written(), (std::vector<std::string>{kUp10, kLeft5}));

  EXPECT_EQ(ask(*a, "move up 10"), "error overtaken");
  EXPECT_EQ(ask(*b, "move left 5"), "ok");  // a refresh: nothing sent
  EXPECT_TRUE(written().empty());

  // B falls silent while A goes on refreshing: B's lease ends B's move, and A's refreshes,
  // which keep only A's own lease, stay refused past it.
  EXPECT_EQ(refreshOtherThan(*a, "move up 10", "error overtaken", 3 * kLease), 0);
  EXPECT_EQ(written(), std::vector<std::string>{kStop});

  support::runFor(kLease + 100ms);
  EXPECT_EQ(ask(*a, "move up 10"), "ok");
  EXPECT_EQ(written(), std::vector<std::string>{kUp10});

  EXPECT_EQ(ask(*b, "stop"), "ok");
  EXPECT_EQ(written(), std::vector<std::string>{kStop});
  EXPECT_EQ(ask(*a, "move up 10"), "error overtaken");
  EXPECT_TRUE(written().empty());
}

// `release` lets go of the client's own hold only: overtaken, it ends nothing of the other's and
// sends nothing, and it may start again; holding, it ends its own with the frame of what is still
// held. Always `ok`.
TEST_F(RemoteControlTest, AReleaseLetsGoOfTheClientsOwnHoldOnly) {
  const auto a = client();
  const auto b = client();
  EXPECT_EQ(ask(*a, "move up 10"), "ok");
  EXPECT_EQ(ask(*b, "move left 5"), "ok");
  EXPECT_EQ(written(), (std::vector<std::string>{kUp10, kLeft5}));
  EXPECT_EQ(ask(*a, "move up 10"), "error overtaken");

  EXPECT_EQ(ask(*a, "release"), "ok");
  EXPECT_EQ(ask(*a, "lens release"), "ok");
  EXPECT_TRUE(written().empty()) << "A's release ended B's move";
  EXPECT_EQ(ask(*b, "move left 5"), "ok");
  EXPECT_TRUE(written().empty());

  // No longer refused: A takes the move back, and B is the one refused now.
  EXPECT_EQ(ask(*a, "move up 10"), "ok");
  EXPECT_EQ(written(), std::vector<std::string>{kUp10});
  EXPECT_EQ(ask(*b, "move left 5"), "error overtaken");
  EXPECT_EQ(ask(*a, "release"), "ok");
  EXPECT_EQ(written(), std::vector<std::string>{kStop});
  EXPECT_EQ(ask(*a, "release"), "ok");
  EXPECT_TRUE(written().empty());

  // The lens the same: A's zoom over B's; B lets go of its own and A's zoom goes on.
  const char* const kTele = "A0 00 00 20 00 00 AF 2F";
  const char* const kWide = "A0 00 00 40 00 00 AF 4F";
  EXPECT_EQ(ask(*b, "zoom wide"), "ok");
  EXPECT_EQ(ask(*a, "zoom tele"), "ok");
  EXPECT_EQ(written(), (std::vector<std::string>{kWide, kTele}));
  EXPECT_EQ(ask(*b, "lens release"), "ok");
  EXPECT_TRUE(written().empty());
  EXPECT_EQ(ask(*a, "lens release"), "ok");
  EXPECT_EQ(written(), std::vector<std::string>{kStop});
}

// A line the line refuses is answered so; the stop is owed (moving=yes) until it is written.
TEST_F(RemoteControlTest, AFrameTheLineRefusesIsAnsweredLinkDown) {
  struct Refusing : FrameSink {
    bool write(std::span<const std::uint8_t> /*bytes*/) override { return false; }
  };
  Refusing refusing;
  CameraMotion motion{panel_, refusing, record_};
  RemoteControl control{
      motion, panel_, choices_,
      RemoteStatus{
          [] { return true; }, [] { return std::string("COM1"); }, [] { return false; }, {}, {}}};
  RemoteOptions options;
  options.address = QHostAddress::LocalHost;
  options.tokenHash = cheapHash(kToken).toStdString();
  ASSERT_TRUE(control.start(options));
  LineClient c(control.serverPort());
  c.send("auth " + kToken + "\n");
  ASSERT_EQ(c.answer(), "ok");
  for (const char* line : {"move up 10", "move up 10", "zoom tele", "preset call 1", "auto", "stop",
                           "lens stop", "move up 10", "release"}) {
    EXPECT_EQ(ask(c, line), "error link down") << line;
  }
  EXPECT_TRUE(ask(c, "status").endsWith(" link=down logged-in=yes moving=yes camera-name="));
}

// `protocol` and `baud` change what another source's move is sent with: refused while another
// source holds a move or the lens, taken from the holder itself and from anyone once all is let go.
TEST_F(RemoteControlTest, ProtocolAndRateAreRefusedWhileAnotherHolds) {
  auto a = client();
  auto b = client();
  ASSERT_EQ(ask(*a, "move up 10"), "ok");
  EXPECT_EQ(ask(*b, "protocol Pelco-D"), "error held");
  EXPECT_EQ(ask(*b, "baud 2400"), "error held");
  EXPECT_TRUE(choices_.chosen.empty());
  EXPECT_EQ(ask(*a, "baud 2400"), "ok");
  ASSERT_EQ(ask(*a, "stop"), "ok");
  ASSERT_EQ(ask(*a, "zoom tele"), "ok");
  EXPECT_EQ(ask(*b, "protocol sl"), "error held");
  ASSERT_EQ(ask(*a, "lens stop"), "ok");
  EXPECT_EQ(ask(*b, "protocol sl"), "ok");
  EXPECT_EQ(choices_.chosen, (std::vector<std::string>{"baud 2400", "protocol 3"}));
  EXPECT_EQ(ask(*b, "baud 4800x"), "error baud needs 1200, 2400, 4800 or 9600");
}

}  // namespace
