// The remote-control socket on 127.0.0.1, with real clients: the token gate, the limits on
// clients, lines and rate, and floods that must neither grow the panel's memory nor stall it.
// The commands go to a handler that records them; the panel's own handler is tested with the
// window (tests/gui/remote_panel_test.cpp).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <memory>
#include <string>
#include <vector>

#include "input/remote/RemoteServer.h"
#include "platform/TokenCheck.h"
#include "support/CheapHash.h"
#include "support/EventLoop.h"
#include "support/LineClient.h"
#include "support/ProcStatus.h"

namespace {

using namespace std::chrono_literals;
using support::LineClient;

const QByteArray kToken = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

class RecordingHandler : public RemoteHandler {
 public:
  std::string run(RemoteClientId client, const RemoteCommand& command) override {
    runs.push_back({client, command.verb});
    return "ok";
  }
  void ended(RemoteClientId client) override { ends.push_back(client); }

  struct Run {
    RemoteClientId client;
    RemoteVerb verb;
  };
  std::vector<Run> runs;
  std::vector<RemoteClientId> ends;
};

// Twice kelvarin-passwd's passes, so that checks asked for together still wait while the
// test looks.
constexpr unsigned long long kSlowPasses = 4;

class RemoteServerTest : public ::testing::Test {
 protected:
  explicit RemoteServerTest(const QByteArray& hash = cheapHash(kToken))
      : tokens_(hash.toStdString()) {}
  void SetUp() override {
    ASSERT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    port_ = server_.serverPort();
  }
  // A client past the token.
  std::unique_ptr<LineClient> loggedIn() {
    auto client = std::make_unique<LineClient>(port_);
    EXPECT_TRUE(client->connected());
    client->send("auth " + kToken + "\n");
    EXPECT_EQ(client->answer(), "ok");
    return client;
  }
  // Connected clients that have sent nothing yet.
  std::vector<std::unique_ptr<LineClient>> silent(int count) {
    std::vector<std::unique_ptr<LineClient>> clients;
    for (int i = 0; i < count; ++i) {
      clients.push_back(std::make_unique<LineClient>(port_));
      EXPECT_TRUE(clients.back()->connected());
    }
    return clients;
  }

  RecordingHandler handler_;
  TokenCheck tokens_;
  RemoteServer server_{handler_, tokens_};
  std::uint16_t port_ = 0;
};

class SlowChecks : public RemoteServerTest {
 protected:
  SlowChecks() : RemoteServerTest(costlyHash(kToken, kSlowPasses)) {}
};

TEST_F(RemoteServerTest, TheRightTokenLetsCommandsThrough) {
  LineClient c(port_);
  // Lines sent behind the auth line wait for its check; a CR before the LF is dropped.
  c.send("auth " + kToken + "\r\nstatus\r\nmove up 3\n");
  EXPECT_EQ(c.answer(), "ok");
  EXPECT_EQ(c.answer(), "ok");
  EXPECT_EQ(c.answer(), "ok");
  ASSERT_EQ(handler_.runs.size(), 2U);
  EXPECT_EQ(handler_.runs[0].verb, RemoteVerb::Status);
  EXPECT_EQ(handler_.runs[1].verb, RemoteVerb::Move);
  c.send("auth " + kToken + "\n");
  EXPECT_EQ(c.answer(), "error already authenticated");
}

TEST_F(RemoteServerTest, NoOrWrongTokenClosesWithNothingRun) {
  const struct {
    const char* what;
    QByteArray first;
    QByteArray answer;
  } cases[] = {
      {"a command first", "move up\n", "error auth required"},
      {"garbage first", "\x01\x02zz\n", "error auth required"},
      {"auth alone", "auth\n", "error auth required"},
      {"wrong token", "auth " + kToken.left(31) + "1\n", "error wrong token"},
      {"token in another case", "auth " + kToken.toUpper() + "\n", "error wrong token"},
  };
  for (const auto& k : cases) {
    LineClient c(port_);
    c.send(k.first + "status\n");
    EXPECT_EQ(c.answer(), k.answer) << k.what;
    EXPECT_TRUE(c.closedByServer()) << k.what;
  }
  EXPECT_TRUE(handler_.runs.empty());
}

TEST_F(RemoteServerTest, ChecksAreOneAtATimeInTheOrderAsked) {
  std::vector<std::unique_ptr<LineClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<LineClient>(port_));
    clients.back()->send(i % 2 == 0 ? "auth " + kToken + "\n" : "auth wrong\n");
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(clients[i]->answer(), i % 2 == 0 ? "ok" : "error wrong token") << i;
  }
  EXPECT_EQ(tokens_.pending(), 0U);
}

TEST_F(RemoteServerTest, ANinthClientIsTurnedAway) {
  std::vector<std::unique_ptr<LineClient>> clients;
  clients.reserve(RemoteServer::kMaxClients);
  for (int i = 0; i < RemoteServer::kMaxClients; ++i) {
    clients.push_back(loggedIn());
  }
  LineClient ninth(port_);
  EXPECT_TRUE(ninth.connected());
  EXPECT_EQ(ninth.answer(), "error too many clients");
  EXPECT_TRUE(ninth.closedByServer());
  // The eight still work, and a place that frees up is taken again.
  clients[3]->send("status\n");
  EXPECT_EQ(clients[3]->answer(), "ok");
  clients.erase(clients.begin());
  ASSERT_TRUE(support::eventually([&] { return server_.clientCount() == 7; }));
  const auto again = loggedIn();
  again->send("status\n");
  EXPECT_EQ(again->answer(), "ok");
}

// Eight local sockets that never say a word: the tokenless hold at most half the places, the
// longest silent giving way to a newcomer, so a client with the token gets in at once rather
// than at the auth deadline.
TEST_F(RemoteServerTest, IdleSocketsCannotKeepATokenHolderOut) {
  server_.setAuthTimeout(60s);
  auto idle = silent(RemoteServer::kMaxClients);
  int turnedAway = 0;
  for (const auto& c : idle) {
    if (c->answer(100ms) == "error too many clients") {
      EXPECT_TRUE(c->closedByServer());
      ++turnedAway;
    }
  }
  EXPECT_EQ(turnedAway, RemoteServer::kMaxClients - RemoteServer::kMaxUnauthenticated);
  QElapsedTimer waited;
  waited.start();
  const auto holder = loggedIn();
  std::printf("the token holder was answered after %lld ms\n",
              static_cast<long long>(waited.elapsed()));
  holder->send("status\n");
  EXPECT_EQ(holder->answer(), "ok");
  // Authenticated clients may fill every place; the silent ones give way to them.
  std::vector<std::unique_ptr<LineClient>> more;
  for (int i = 1; i < RemoteServer::kMaxClients; ++i) {
    more.push_back(loggedIn());
  }
  ASSERT_TRUE(
      support::eventually([&] { return server_.clientCount() == RemoteServer::kMaxClients; }));
  LineClient ninth(port_);
  EXPECT_EQ(ninth.answer(), "error too many clients");
}

// Checks asked for while three wait are refused, not queued: a flood of `auth` lines cannot
// make the next client wait for all of them.
TEST_F(SlowChecks, AtMostAFewChecksWaitAndTheRestAreBusy) {
  auto waiting = silent(static_cast<int>(RemoteServer::kMaxPendingChecks) + 1);
  for (const auto& c : waiting) {
    c->send("auth wrong\n");
  }
  EXPECT_EQ(waiting.back()->answer(), "error busy");
  EXPECT_TRUE(waiting.back()->closedByServer());
  waiting.pop_back();
  for (const auto& c : waiting) {
    EXPECT_EQ(c->answer(), "error wrong token");
  }
  EXPECT_EQ(tokens_.pending(), 0U);
  const auto holder = loggedIn();
  holder->send("status\n");
  EXPECT_EQ(holder->answer(), "ok");
  EXPECT_TRUE(handler_.runs.size() == 1 && handler_.runs[0].verb == RemoteVerb::Status);
}

// Throwaway connections that send `auth` and go: their checks are dropped with them, so the
// client with the token is checked next instead of being turned away busy.
TEST_F(SlowChecks, AGoneClientsCheckIsDropped) {
  for (int i = 0; i < 20; ++i) {
    LineClient throwaway(port_);
    ASSERT_TRUE(throwaway.connected());
    throwaway.send("auth wrong\n");
    throwaway.socket().flush();
    // Seen by the server before it goes: its check is asked for.
    ASSERT_TRUE(support::eventually([&] { return tokens_.pending() > 0; }));
    throwaway.socket().abort();
    // Gone from the server's list: its check must be gone with it, not left to run.
    ASSERT_TRUE(support::eventually([&] { return server_.clientCount() == 0; }));
    ASSERT_EQ(tokens_.pending(), 0U) << "connection " << i << " left its check waiting";
  }
  const auto holder = loggedIn();
  holder->send("status\n");
  EXPECT_EQ(holder->answer(), "ok");
}

TEST_F(RemoteServerTest, BadLinesEndTheClientsHoldsAndTooManyCloseIt) {
  const auto c = loggedIn();
  c->send("move up\njump\n");
  EXPECT_EQ(c->answer(), "ok");
  EXPECT_EQ(c->answer(), "error unknown command");
  EXPECT_EQ(handler_.ends.size(), 1U) << "a bad line from the client ends what it holds";
  c->send("move up\n");
  EXPECT_EQ(c->answer(), "ok");
  c->send("x\ny\nz\n");
  EXPECT_EQ(c->answer(), "error unknown command");
  EXPECT_EQ(c->answer(), "error unknown command");
  // One valid line in between starts the count again; four in a row close it.
  c->send("w\n");
  EXPECT_EQ(c->answer(), "error unknown command");
  EXPECT_EQ(c->answer(), "error too many bad lines");
  EXPECT_TRUE(c->closedByServer());
}

TEST_F(RemoteServerTest, ALineOver256BytesCloses) {
  const auto ok = loggedIn();
  ok->send("move up " + QByteArray(256 - 8 - 2, ' ') + "5\n");  // 256 bytes: taken
  EXPECT_EQ(ok->answer(), "ok");

  for (const QByteArray& line :
       {QByteArray(257, 'a') + "\n", QByteArray(300, ' ') + "stop\n", QByteArray(1 << 20, 'm')}) {
    const auto c = loggedIn();
    const std::size_t endsBefore = handler_.ends.size();
    c->send(line);
    EXPECT_EQ(c->answer(), "error line too long");
    EXPECT_TRUE(c->closedByServer());
    EXPECT_GT(handler_.ends.size(), endsBefore);
  }
}

TEST_F(RemoteServerTest, AFloodOfLinesIsCutOff) {
  const auto c = loggedIn();
  QByteArray many;
  for (int i = 0; i < 500; ++i) {
    many += "status\n";
  }
  c->send(many);
  QByteArray last;
  for (QByteArray line = c->answer(); !line.isEmpty(); line = c->answer(1s)) {
    last = line;
  }
  EXPECT_EQ(last, "error flood");
  EXPECT_TRUE(c->closedByServer());
  EXPECT_LT(handler_.runs.size(), 100U);
}

TEST_F(RemoteServerTest, AClientThatSaysNothingIsClosedAtTheAuthDeadline) {
  server_.setAuthTimeout(300ms);
  LineClient c(port_);
  EXPECT_EQ(c.answer(), "error auth timeout");
  EXPECT_TRUE(c.closedByServer());
}

TEST_F(RemoteServerTest, ClosedAndResetClientsEndAtOnce) {
  auto closing = loggedIn();
  closing->socket().disconnectFromHost();
  EXPECT_TRUE(support::eventually([&] { return handler_.ends.size() == 1; }));

  auto reset = loggedIn();
  reset->socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // SO_LINGER 0: the close is a reset, as when a machine drops off.
  const qintptr fd = reset->socket().socketDescriptor();
  const linger hard{1, 0};
  ASSERT_EQ(setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
  reset->socket().abort();
  EXPECT_TRUE(support::eventually([&] { return handler_.ends.size() == 2; }));
}

// 10 MiB of random bytes behind a good token, and 10 MiB without one, sent by socat as a user
// would: the flooder is closed, the panel's memory stays where it was, and another client is
// answered meanwhile.
TEST_F(RemoteServerTest, GarbageFloodsAreClosedWithBoundedMemory) {
  const auto bystander = loggedIn();
  const long before = support::residentKiB();
  for (const QByteArray& head : {"auth " + kToken + "\n", QByteArray()}) {
    QProcess flooder;
    flooder.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("{ printf '%s'; head -c 10485760 /dev/urandom; } | "
                                  "socat -u - TCP:127.0.0.1:%2")
                       .arg(QString::fromLatin1(head.trimmed().isEmpty() ? QByteArray()
                                                                         : head.trimmed() + "\\n"))
                       .arg(port_)});
    ASSERT_TRUE(flooder.waitForStarted());
    bool answered = false;
    ASSERT_TRUE(support::eventually(
        [&] {
          if (!answered) {
            bystander->send("status\n");
            answered = bystander->answer(2s) == "ok";
          }
          return answered && flooder.state() == QProcess::NotRunning;
        },
        60s))
        << "the flooder was not closed";
    EXPECT_TRUE(answered);
  }
  ASSERT_TRUE(support::eventually([&] { return server_.clientCount() == 1; }));
  const long after = support::residentKiB();
  std::printf("resident before %ld KiB, after %ld KiB\n", before, after);
  if (support::kResidentSizeIsJudged) {
    EXPECT_LT(after - before, 8 * 1024) << "the flood stayed in memory";
  }
  bystander->send("status\n");
  EXPECT_EQ(bystander->answer(), "ok");
}

}  // namespace
