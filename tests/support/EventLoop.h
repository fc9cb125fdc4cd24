#pragma once

// Waiting in the Qt event loop with a deadline, for tests and harnesses that drive the panel in
// their own process.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <thread>

namespace support {

// Runs the event loop until `done` holds or the deadline passes; true when it held.
template <typename Predicate>
bool eventually(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  QDeadlineTimer deadline(timeout);
  while (!done()) {
    if (deadline.hasExpired()) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs the event loop for a while, to see that something does NOT happen in that time.
inline void runFor(std::chrono::milliseconds duration) {
  eventually([] { return false; }, duration);
}

}  // namespace support
