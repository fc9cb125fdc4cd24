#pragma once

#include <functional>

// Endings the panel did not choose: SIGTERM (a logout, a shutdown, kill), SIGINT (Ctrl+C in
// its terminal), SIGHUP (the terminal gone), and exit() called from inside a library, which is
// how Qt's X11 plugin ends the process when the display connection breaks. Each must still
// stop a moving camera before the process ends.
namespace endings {

// Blocks SIGTERM, SIGINT and SIGHUP in the calling thread and so in every thread it starts;
// they are then taken only through OnEndingSignal. Call first in main, before any thread.
void BlockEndingSignals();

// Once the application object exists: runs `end` with the signal's number from the event loop
// when the first of those signals arrives (one already pending included). Nothing of ours runs
// in a signal handler: the signals are read from a signalfd.
void OnEndingSignal(std::function<void(int signal)> end);

// From now on a further SIGTERM, SIGINT or SIGHUP ends the process at once, with status
// 128 + its number, without waiting for the ending under way (a drain, a box). For the first
// signal's ending, once the stop that was owed has been written.
void ExitAtOnceOnSignal();

// While it lives, an exit() that does not come through main's own return runs `last` first,
// on the thread that called exit(). Made in main after the windows, so it goes before them.
class LastWordsAtExit {
 public:
  explicit LastWordsAtExit(std::function<void()> last);
  ~LastWordsAtExit();
  LastWordsAtExit(const LastWordsAtExit&) = delete;
  LastWordsAtExit& operator=(const LastWordsAtExit&) = delete;
};

}  // namespace endings
