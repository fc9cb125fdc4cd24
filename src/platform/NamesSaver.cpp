#include "platform/NamesSaver.h"

#include <utility>

#include "platform/Application.h"

NamesSaver::NamesSaver(QObject* parent) : QObject(parent) {
  retry_.setInterval(kRetryEvery);
  connect(&retry_, &QTimer::timeout, this, [this] { application::guard([this] { drain(); }); });
}

void NamesSaver::save(CameraNames& names, Change change, Done done) {
  queue_.push_back(
      Pending{&names, std::move(change), std::move(done), std::chrono::steady_clock::now()});
  drain();
}

void NamesSaver::drain() {
  while (!queue_.empty()) {
    Pending& next = queue_.front();
    const NamesResult result = next.change(*next.names);
    const bool late = std::chrono::steady_clock::now() - next.since >= kGiveUpAfter;
    if (result.outcome == NamesOutcome::Busy && !late) {
      retry_.start();
      return;
    }
    const Done done = std::move(next.done);
    queue_.pop_front();
    if (done) {
      // Told after it left the queue (it may save again); what it throws goes to the error box
      // and the changes after it still go.
      application::guard([&done, &result] { done(result); });
    }
  }
  retry_.stop();
}
