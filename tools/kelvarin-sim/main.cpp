// kelvarin-sim: a virtual Pelco D / Pelco P camera on a pseudo-terminal or a serial device.
// It reports each frame on stdout and, only when asked to, answers on the line; it opens no
// network socket.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvarin-sim/CommandLine.h"
#include "kelvarin-sim/Line.h"
#include "kelvarin-sim/Session.h"

namespace {

using namespace kelvarin::sim;
using Clock = std::chrono::steady_clock;

// Bytes held back this long with nothing more arriving are reported as they stand.
constexpr std::chrono::milliseconds kQuietFlush{500};
// How long to wait before reading again when the line reports a hang-up or an error.
constexpr std::chrono::milliseconds kHangupBackoff{200};

volatile sig_atomic_t gStop = 0;
void onStopSignal(int /*signal*/) {
  gStop = 1;
}

// Files this run made, removed again however it ends (short of SIGKILL).
class Published {
 public:
  Published() = default;
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;
  ~Published() {
    if (!link_.empty()) {
      // Only our own link: someone may have pointed the name elsewhere meanwhile.
      std::array<char, 4096> target{};
      const ssize_t n = ::readlink(link_.c_str(), target.data(), target.size() - 1);
      if (n >= 0 && std::string_view(target.data(), static_cast<std::size_t>(n)) == target_) {
        ::unlink(link_.c_str());
      }
    }
    if (!pathFile_.empty()) {
      ::unlink(pathFile_.c_str());
    }
  }

  // Creates (or replaces an earlier run's) symbolic link `link` -> `target`. Anything at
  // `link` that is not a symbolic link is left alone and the run fails.
  void link(const std::string& link, const std::string& target) {
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      throw LineError(link + ": exists and is not a symbolic link");
    }
    const std::string temporary = link + ".tmp";
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), link.c_str()) != 0) {
      const std::string error = std::strerror(errno);
      ::unlink(temporary.c_str());
      throw LineError(link + ": " + error);
    }
    link_ = link;
    target_ = target;
  }

  // Writes `text` and a newline to `file` through a temporary file and a rename, so a reader
  // sees either no file or the whole line.
  void pathFile(const std::string& file, const std::string& text) {
    const std::string temporary = file + ".tmp";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    bool ok = out != nullptr && std::fprintf(out, "%s\n", text.c_str()) >= 0;
    ok = out != nullptr && std::fclose(out) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), file.c_str()) != 0) {
      const std::string error = std::strerror(errno);
      ::unlink(temporary.c_str());
      throw LineError(file + ": " + error);
    }
    pathFile_ = file;
  }

 private:
  std::string link_;
  std::string target_;
  std::string pathFile_;
};

std::string wallClock() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(millis));
  return text.data();
}

timespec toTimespec(Clock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

enum class End { Signal, OutputClosed, LineLost };

// Reads the line until a stop signal, printing every report line and flushing it at once
// (the reader is often a pipe), and writing the answers as they fall due.
End run(const Line& line, Session& session, const sigset_t& waitMask) {
  const Clock::time_point start = Clock::now();
  Clock::time_point lastByte = start;
  std::array<std::uint8_t, 4096> buffer{};
  auto print = [](const std::vector<std::string>& lines) {
    for (const std::string& text : lines) {
      if (std::fputs(text.c_str(), stdout) < 0 || std::fputc('\n', stdout) == EOF ||
          std::fflush(stdout) != 0) {
        return false;
      }
    }
    return true;
  };
  auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  auto writeDue = [&] {
    for (const Write& w : session.due(since())) {
      const ssize_t n = ::write(line.fd(), w.bytes.data(), w.bytes.size());
      if (n != static_cast<ssize_t>(w.bytes.size())) {
        // Nobody reads the line and its buffer is full: the bytes are lost, as on a wire.
        std::fprintf(stderr, "kelvarin-sim: line full, %zu bytes dropped\n",
                     w.bytes.size() - static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
      }
      if (w.reply && !print({session.replyLine(*w.reply, since(), wallClock())})) {
        return false;
      }
    }
    return true;
  };

  while (gStop == 0) {
    if (!writeDue()) {
      return End::OutputClosed;
    }
    std::optional<Clock::time_point> wake;
    if (session.pending()) {
      wake = lastByte + kQuietFlush;
    }
    if (const std::optional<double> next = session.nextWrite()) {
      const auto at =
          start + std::chrono::ceil<Clock::duration>(std::chrono::duration<double>(*next));
      wake = std::min(wake.value_or(at), at);
    }
    timespec timeout{};
    const timespec* wait = nullptr;
    if (wake) {
      timeout = toTimespec(std::max(Clock::duration::zero(), *wake - Clock::now()));
      wait = &timeout;
    }
    pollfd p{line.fd(), POLLIN, 0};
    const int ready = ::ppoll(&p, 1, wait, &waitMask);
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      std::fprintf(stderr, "kelvarin-sim: poll: %s\n", std::strerror(errno));
      return End::LineLost;
    }
    if (ready == 0) {
      if (session.pending() && Clock::now() >= lastByte + kQuietFlush &&
          !print(session.flush(since(), wallClock()))) {
        return End::OutputClosed;
      }
      continue;
    }
    ssize_t n = -1;
    if ((p.revents & POLLIN) != 0) {
      n = ::read(line.fd(), buffer.data(), buffer.size());
      if (n > 0) {
        lastByte = Clock::now();
        if (!print(session.feed(std::span(buffer.data(), static_cast<std::size_t>(n)), since(),
                                wallClock()))) {
          return End::OutputClosed;
        }
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        continue;
      }
    }
    // A hang-up or an error. A pseudo-terminal recovers when its slave is opened again (we
    // hold it, so this should not happen); a device that went away does not.
    if (!line.isPseudoTerminal()) {
      std::fprintf(stderr, "kelvarin-sim: %s: line lost (%s)\n", line.path().c_str(),
                   n < 0 ? std::strerror(errno) : "hang-up");
      return End::LineLost;
    }
    const timespec backoff = toTimespec(kHangupBackoff);
    ::ppoll(nullptr, 0, &backoff, &waitMask);
  }
  // What the line holds already is shown before the end: the stop a panel sent just before it
  // was ended, with this camera ended right after it, is the line that matters most.
  for (;;) {
    pollfd p{line.fd(), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) {
      break;
    }
    const ssize_t n = ::read(line.fd(), buffer.data(), buffer.size());
    if (n <= 0 || !print(session.feed(std::span(buffer.data(), static_cast<std::size_t>(n)),
                                      since(), wallClock()))) {
      break;
    }
  }
  return End::Signal;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseCommandLine(std::vector<std::string_view>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "kelvarin-sim: %s\n", error.c_str());
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.version) {
    std::puts("kelvarin-sim " KELVARIN_VERSION);
    return 0;
  }

  // The stop signals are held back except inside ppoll, so none can slip in between the check
  // of the flag and the wait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  sigset_t waitMask;
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    sigdelset(&waitMask, s);  // even if whoever started us had them blocked
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(s, &action, nullptr);  // also undoes the SIG_IGN a shell gives background jobs
  }
  ::signal(SIGPIPE, SIG_IGN);

  try {
    const Line line = options.device.empty() ? Line::pseudoTerminal()
                                             : Line::device(options.device, options.baud);
    Published published;
    if (!options.link.empty()) {
      published.link(options.link, line.path());
    }
    if (!options.pathFile.empty()) {
      published.pathFile(options.pathFile, line.path());
    }
    std::fprintf(stderr, "kelvarin-sim: camera on %s\n", line.path().c_str());

    Session session(options.output, options.answers, options.mount);
    const End end = run(line, session, waitMask);
    return end == End::LineLost ? 1 : 0;
  } catch (const LineError& error) {
    std::fprintf(stderr, "kelvarin-sim: %s\n", error.what());
    return 1;
  }
}
