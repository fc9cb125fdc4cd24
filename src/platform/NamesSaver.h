#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>

#include "platform/CameraNames.h"

// Changes of the names saved without waiting on the GUI thread: while another panel holds the
// lock, the change is tried again from the event loop, so a release or a stop is never behind a
// file. Changes go in the order asked; `done` is told how each ended, when it lands.
class NamesSaver : public QObject {
  Q_OBJECT

 public:
  using Change = std::function<NamesResult(CameraNames&)>;
  using Done = std::function<void(const NamesResult&)>;

  // How often the lock is tried again, and for how long before the change fails as Busy.
  static constexpr std::chrono::milliseconds kRetryEvery{50};
  static constexpr std::chrono::milliseconds kGiveUpAfter{5000};

  explicit NamesSaver(QObject* parent = nullptr);

  // Tries `change` now when nothing waits before it; else it waits its turn.
  void save(CameraNames& names, Change change, Done done);
  // Whether a change waits for the lock.
  bool waiting() const { return !queue_.empty(); }

 private:
  struct Pending {
    CameraNames* names;
    Change change;
    Done done;
    std::chrono::steady_clock::time_point since;
  };
  // Tries the changes in order until one is busy.
  void drain();

  std::deque<Pending> queue_;
  QTimer retry_;
};
