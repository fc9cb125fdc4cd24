// The remote token check: verdicts, order, and a check at the real cost that leaves the event
// loop running while it is made.
#include <gtest/gtest.h>

#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/TokenCheck.h"
#include "support/CheapHash.h"
#include "support/EventLoop.h"

namespace {

using namespace std::chrono_literals;

// At kelvarin-passwd's own cost, so the check takes as long as the panel's will.
std::string realCostHash(const char* token) {
  return costlyHash(token).toStdString();
}

TEST(TokenCheck, VerdictsComeBackInTheOrderAsked) {
  TokenCheck check(cheapHash("right").toStdString());
  QObject context;
  std::vector<std::pair<int, bool>> answers;
  const std::vector<std::string> tokens{"right", "wrong", "right", "", "righ", "right\n"};
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string token = tokens[i];
    check.check(token, &context,
                [&answers, i](bool ok) { answers.emplace_back(static_cast<int>(i), ok); });
    EXPECT_TRUE(token.empty()) << "the caller's copy was not wiped";
  }
  ASSERT_TRUE(support::eventually([&] { return answers.size() == tokens.size(); }));
  const std::vector<std::pair<int, bool>> expected{{0, true},  {1, false}, {2, true},
                                                   {3, false}, {4, false}, {5, false}};
  EXPECT_EQ(answers, expected);
  EXPECT_EQ(check.pending(), 0U);
}

TEST(TokenCheck, AMalformedHashRefusesEverything) {
  TokenCheck check("$argon2id$not-a-hash");
  QObject context;
  std::optional<bool> verdict;
  std::string token = "anything";
  check.check(token, &context, [&](bool ok) { verdict = ok; });
  ASSERT_TRUE(support::eventually([&] { return verdict.has_value(); }));
  EXPECT_FALSE(*verdict);
}

TEST(TokenCheck, TheEventLoopRunsWhileACheckIsMade) {
  TokenCheck check(realCostHash("token"));
  QObject context;
  int ticks = 0;
  int ticksAtAnswer = -1;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] { ++ticks; });
  beat.start(5);
  std::string token = "token";
  check.check(token, &context, [&](bool ok) {
    EXPECT_TRUE(ok);
    ticksAtAnswer = ticks;
  });
  ASSERT_TRUE(support::eventually([&] { return ticksAtAnswer >= 0; }, 30s));
  std::printf("%d ticks of 5 ms while the check ran\n", ticksAtAnswer);
  EXPECT_GT(ticksAtAnswer, 0) << "the check blocked the event loop";
}

// A dropped check is never answered, whether it still waited or already ran; the others are.
TEST(TokenCheck, ADroppedCheckIsNeverAnswered) {
  TokenCheck check(realCostHash("token"));
  QObject context;
  std::vector<int> answered;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 3; ++i) {
    std::string token = "token";
    ids.push_back(check.check(token, &context, [&answered, i](bool) { answered.push_back(i); }));
  }
  check.cancel(ids[0]);  // running by now, or about to
  check.cancel(ids[1]);  // still waiting
  check.cancel(ids[1]);  // twice changes nothing
  EXPECT_EQ(check.pending(), 1U);
  ASSERT_TRUE(support::eventually([&] { return !answered.empty(); }, 30s));
  support::runFor(100ms);
  EXPECT_EQ(answered, std::vector<int>{2});
  EXPECT_EQ(check.pending(), 0U);
  check.cancel(ids[2]);  // answered already
  EXPECT_EQ(check.pending(), 0U);
}

TEST(TokenCheck, NoAnswerForAContextThatIsGoneAndNoHangOnDestruction) {
  auto check = std::make_unique<TokenCheck>(cheapHash("t").toStdString());
  bool called = false;
  {
    QObject gone;
    for (int i = 0; i < 3; ++i) {
      std::string token = "t";
      check->check(token, &gone, [&](bool) { called = true; });
    }
  }
  support::runFor(100ms);
  EXPECT_FALSE(called);
  // Checks still queued when the checker goes are dropped, not waited for.
  QObject context;
  for (int i = 0; i < 20; ++i) {
    std::string token = "t";
    check->check(token, &context, [](bool) {});
  }
  check.reset();
}

}  // namespace
