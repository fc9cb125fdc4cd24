#pragma once

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/TokenDigest.h"

// Overwrites a secret's bytes before the text is emptied, so no copy lingers in freed memory.
void wipeSecret(std::string& secret);

// Checks remote-control tokens against their stored hash. The fast form (TokenDigest.h) is
// checked at once, in microseconds (checkAtOnce). The old argon2id form is checked one at a time,
// on a thread of its own: a check costs tens of megabytes and a good part of a second, which the
// window's thread must not wait for, and one check after another keeps guessing as slow as the
// hash makes it.
//
// The answer is handed back on the thread that owns the checker, through `done`, unless
// `context` was destroyed first. Every copy of a token is wiped once it has been checked.
class TokenCheck : public QObject {
 public:
  // `hash` must be the fast form or a well formed argon2id hash
  // (LoginCredentials::wellFormedHash); anything else refuses all.
  explicit TokenCheck(std::string hash, QObject* parent = nullptr);

  // The verdict at once for the fast form, `token` wiped; empty for the argon2id form, which
  // goes through check(), and `token` is left as it was.
  std::optional<bool> checkAtOnce(std::string& token) const;
  ~TokenCheck() override;
  TokenCheck(const TokenCheck&) = delete;
  TokenCheck& operator=(const TokenCheck&) = delete;

  // Queues a check; `token` is wiped here. Checks run in the order they were asked for. The
  // number returned names the check for cancel().
  std::uint64_t check(std::string& token, QObject* context, std::function<void(bool)> done);
  // Drops a check whose asker is gone: never run if it still waits (its token wiped now), and
  // never answered if it runs already. A check answered or dropped before is left alone.
  void cancel(std::uint64_t id);

  // Checks asked for and neither answered nor dropped yet.
  std::size_t pending() const;

 private:
  struct Job {
    std::uint64_t id = 0;
    std::string token;
    QPointer<QObject> context;
    std::function<void(bool)> done;
  };

  void work();
  void answer(std::uint64_t id, bool verdict);

  const std::string hash_;
  const std::optional<TokenDigest> digest_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;     // waiting for the worker (guarded)
  std::deque<Job> inFlight_;  // the callbacks of those asked for and not yet answered (guarded)
  std::uint64_t nextId_ = 0;
  std::size_t pending_ = 0;
  bool stopping_ = false;
  std::thread worker_;
};
