/*
 * Checks remote-control tokens against one stored hash: the fast digest form is compared at once
 * on the caller's thread, while argon2id checks are queued to a single worker thread that verifies
 * them in turn and posts each verdict back to the owner's thread. Each check sits in two lists
 * under one mutex: queue_ holds its token for the worker, and inFlight_ holds its callback and
 * context for answer(). pending_ rises and falls with inFlight_. Because cancel() removes an entry
 * from both lists, a verdict that arrives later finds nothing and is dropped.
 */
#include "platform/TokenCheck.h"

#include <sodium.h>

#include <algorithm>
#include <utility>

#include "platform/Credentials.h"

void wipeSecret(std::string& secret) {
  if (!secret.empty()) {
    sodium_memzero(secret.data(), secret.size());
  }
  secret.clear();
}

// digest_ is set only when libsodium initialises and the hash has the fast form. worker_ is the
// last member declared, so its thread starts only after the mutex, queues and counters exist.
TokenCheck::TokenCheck(std::string hash, QObject* parent)
    : QObject(parent),
      hash_(std::move(hash)),
      digest_(sodium_init() >= 0 ? storedTokenDigest(hash_) : std::nullopt),
      worker_([this] { work(); }) {}

std::optional<bool> TokenCheck::checkAtOnce(std::string& token) const {
  if (!digest_) {
    return std::nullopt;
  }
  const bool verdict = tokenMatches(*digest_, token);
  wipeSecret(token);
  return verdict;
}

TokenCheck::~TokenCheck() {
  {
    const std::lock_guard lock(mutex_);
    // The worker checks stopping_ before it takes a job, so it returns even with jobs still
    // queued. Their tokens are wiped below, after join(), once no other thread can touch queue_.
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
  for (Job& job : queue_) {
    wipeSecret(job.token);
  }
}

std::uint64_t TokenCheck::check(std::string& token, QObject* context,
                                std::function<void(bool)> done) {
  Job job;
  // The token is copied into the job and the caller's string is wiped at once, so only the job
  // holds it from here on.
  job.token = token;
  wipeSecret(token);
  job.context = context;
  job.done = std::move(done);
  {
    const std::lock_guard lock(mutex_);
    // Ids count up from 0 and are never reused, so a late answer() or cancel() cannot hit a newer
    // check.
    job.id = nextId_++;
    // The worker copies only the token; the callback and its context stay on this thread.
    inFlight_.push_back(Job{job.id, {}, job.context, std::move(job.done)});
    queue_.push_back(Job{job.id, std::move(job.token), {}, {}});
    ++pending_;
  }
  wake_.notify_one();
  return job.id;
}

void TokenCheck::cancel(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  const auto byId = [id](const Job& j) { return j.id == id; };
  const auto asked = std::find_if(inFlight_.begin(), inFlight_.end(), byId);
  // An unknown id, or one already answered or cancelled, changes nothing. If the worker has
  // already taken the token, only the callback is removed here, so answer() drops the verdict.
  if (asked == inFlight_.end()) {
    return;
  }
  inFlight_.erase(asked);
  --pending_;
  const auto waiting = std::find_if(queue_.begin(), queue_.end(), byId);
  if (waiting != queue_.end()) {
    wipeSecret(waiting->token);
    queue_.erase(waiting);
  }
}

std::size_t TokenCheck::pending() const {
  const std::lock_guard lock(mutex_);
  return pending_;
}

void TokenCheck::work() {
  const bool sodiumReady = sodium_init() >= 0;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // The predicate guards against spurious wake-ups: the worker sleeps until there is work or a
      // stop.
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) {
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // The slow verification runs outside the lock, so check(), cancel() and pending() never wait
    // for it. A hash that is not well formed, or a failed libsodium setup, gives false without any
    // verify call.
    const bool verdict =
        sodiumReady && LoginCredentials::wellFormedHash(hash_) &&
        crypto_pwhash_str_verify(hash_.c_str(), job.token.data(),
                                 static_cast<unsigned long long>(job.token.size())) == 0;
    wipeSecret(job.token);
    // The call is queued to this object's thread, so answer() and the callback run there, not on
    // the worker.
    QMetaObject::invokeMethod(
        this, [this, id = job.id, verdict] { answer(id, verdict); }, Qt::QueuedConnection);
  }
}

void TokenCheck::answer(std::uint64_t id, bool verdict) {
  std::function<void(bool)> done;
  QPointer<QObject> context;
  {
    const std::lock_guard lock(mutex_);
    const auto job =
        std::find_if(inFlight_.begin(), inFlight_.end(), [id](const Job& j) { return j.id == id; });
    if (job == inFlight_.end()) {
      return;
    }
    done = std::move(job->done);
    context = job->context;
    inFlight_.erase(job);
    --pending_;
  }
  // The callback runs after the lock is released, so it may call check() or cancel() itself. A
  // context that was destroyed, or that was null when the check was asked for, leaves the QPointer
  // null, and done is never called.
  if (context && done) {
    done(verdict);
  }
}
