#include "platform/Endings.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <utility>

namespace endings {

namespace {

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    sigaddset(&set, signal);
  }
  return set;
}

// exit() takes only a plain function, so the words to say live here, set only while a
// LastWordsAtExit is alive in main.
std::function<void()>& lastWords() {
  static std::function<void()> words;
  return words;
}

// Only _exit: nothing else is safe in a handler, and the stop has gone before it is installed.
void exitAtOnce(int signal) {
  _exit(128 + signal);
}

void sayLastWords() {
  std::function<void()> words;
  words.swap(lastWords());
  if (words) {
    words();
  }
}

}  // namespace

void BlockEndingSignals() {
  const sigset_t set = endingSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void OnEndingSignal(std::function<void(int signal)> end) {
  const sigset_t set = endingSignals();
  const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) {
    qWarning("kelvarin: no signalfd; SIGTERM, SIGINT and SIGHUP stay blocked");
    return;
  }
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QObject::destroyed, [fd] { ::close(fd); });
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [fd, notifier, end = std::move(end)] {
                     signalfd_siginfo info{};
                     if (::read(fd, &info, sizeof info) != sizeof info) {
                       return;
                     }
                     notifier->setEnabled(false);
                     end(static_cast<int>(info.ssi_signo));
                   });
}

void ExitAtOnceOnSignal() {
  struct sigaction action {};
  action.sa_handler = &exitAtOnce;
  sigemptyset(&action.sa_mask);
  const sigset_t set = endingSignals();
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(signal, &action, nullptr);
  }
  // A signal already pending is delivered here, at once.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

LastWordsAtExit::LastWordsAtExit(std::function<void()> last) {
  // The words' storage first: objects made before an atexit registration are destroyed after
  // its function runs, so sayLastWords never meets a destroyed std::function.
  lastWords();
  static const bool registered = std::atexit(&sayLastWords) == 0;
  if (registered) {
    lastWords() = std::move(last);
  }
}

LastWordsAtExit::~LastWordsAtExit() {
  // main returns normally: its windows go next, and nothing is left to say at exit.
  lastWords() = nullptr;
}

}  // namespace endings
