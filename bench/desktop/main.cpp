// Start-up and footprint of the real program under an X server of its own (Xvfb), beside the
// floor program (floor_window: one window, one label with Chinese text).
//
// Start-up: from just before fork() + exec() to the X server's MapNotify for the window named
// "Form2" (the login window; "Floor" for the floor), read from the server as it comes (a
// blocking poll on the connection, no search loop). One launch of each is run first and not
// counted, so that both find the libraries and fonts in the page cache; then the two alternate.
//
// Footprint: both programs left running, the panel logged in through its login window with
// real pointer and key events (xdotool), then both idle for a while with the repeat timer
// ticking: VmRSS from /proc/PID/status (resident now, not the peak), VmHWM for the peak, and
// utime + stime from /proc/PID/stat over the idle time.
//
//   desktop_bench [--runs N] [--idle SECONDS] [--panel PATH] [--floor PATH] [--form PATH]
//   (10 runs and 60 s by default)
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Common.h"
#include "Programs.h"
#include "XServer.h"
#include "support/HexBytes.h"
#include "support/ProcStatus.h"
#include "support/Stats.h"

namespace {

using namespace desktop;
using support::statusKiB;

// The bytes of a line, or "nothing".
std::string hex(const std::string& bytes) {
  return bytes.empty() ? std::string("nothing") : hexText(bytes);
}

// The median: the middle value, or the mean of the two middle values.
double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int centreX() const { return x + width / 2; }
  int centreY() const { return y + height / 2; }
};

// A control's geometry in a Qt Designer form: the <rect> after `name="..."`.
Rect formRect(const std::string& form, const std::string& control) {
  const std::size_t at = form.find("name=\"" + control + "\"");
  if (at == std::string::npos) {
    fail("no " + control + " in the login form");
  }
  const auto number = [&](const char* tag) {
    const std::string open = std::string("<") + tag + ">";
    const std::size_t p = form.find(open, at);
    if (p == std::string::npos) {
      fail("no geometry for " + control);
    }
    return std::atoi(form.c_str() + p + open.size());
  };
  return Rect{number("x"), number("y"), number("width"), number("height")};
}

struct Footprint {
  long rssBeforeLoginKiB = -1;
  long peakKiB = -1;
  long rssAfterLoginKiB = -1;
  long rssEndKiB = -1;
  long rssMaxIdleKiB = -1;
  long anonEndKiB = -1;
  long fileEndKiB = -1;
  double cpuPercent = 0;
  double loginMillis = 0;
};

// The run's own settings folders and logs, removed at the end whatever happens.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/kelvarin-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      fail("mkdtemp failed");
    }
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

int run(int argc, char** argv, const std::string& folder) {
  const long runs = std::max(1L, bench::option(argc, argv, "--runs", 10));
  const long idleSeconds = std::max(1L, bench::option(argc, argv, "--idle", 60));
  const std::string panelPath = bench::textOption(argc, argv, "--panel", KELVARIN_PANEL_PATH);
  const std::string floorPath = bench::textOption(argc, argv, "--floor", KELVARIN_FLOOR_PATH);
  const std::string formPath = bench::textOption(argc, argv, "--form", KELVARIN_LOGIN_FORM);

  const std::string configHome = folder + "/config-home";
  const std::string configDirs = folder + "/config-dirs";
  ::mkdir(configHome.c_str(), 0700);
  ::mkdir((configHome + "/kelvarin").c_str(), 0700);
  ::mkdir(configDirs.c_str(), 0700);

  Line line;
  writeFile(configHome + "/kelvarin/kelvarin.conf", "[ports]\nCOM1=" + line.path() + "\n");

  XServer server(folder + "/xvfb.log");
  WindowWatch watch(server.name());
  const std::vector<std::pair<std::string, std::string>> env{{"DISPLAY", server.name()},
                                                             {"QT_QPA_PLATFORM", "xcb"},
                                                             {"XDG_CONFIG_HOME", configHome},
                                                             {"XDG_CONFIG_DIRS", configDirs}};
  const std::string log = folder + "/programs.log";

  struct Subject {
    const char* label;
    std::string path;
    std::string title;
    std::vector<double> startMillis;
  };
  Subject floor{"floor (one window, one Chinese label)", floorPath, "Floor", {}};
  Subject panel{"kelvarin (login window)", panelPath, "Form2", {}};

  const auto launch = [&](Subject& s, bool counted) {
    watch.forget();
    const Clock::time_point t0 = Clock::now();
    Program p(s.path, env, log);
    const auto seen = watch.waitMapped(s.title, t0 + 30s);
    if (!seen) {
      fail(s.path + " showed no window titled " + s.title + " (see " + log + ")");
    }
    if (counted) {
      s.startMillis.push_back(millis(seen->at - t0));
    }
    p.stop();
    line.drain();
  };
  launch(floor, false);
  launch(panel, false);
  for (long i = 0; i < runs; ++i) {
    // Alternate which goes first, so a slow spell on the machine falls on both.
    if (i % 2 == 0) {
      launch(floor, true);
      launch(panel, true);
    } else {
      launch(panel, true);
      launch(floor, true);
    }
  }

  // Footprint: both running side by side, the panel logged in.
  watch.forget();
  Program floorRun(floorPath, env, log);
  const auto floorWindow = watch.waitMapped("Floor", Clock::now() + 30s);
  Program panelRun(panelPath, env, log);
  const auto loginWindow = watch.waitMapped("Form2", Clock::now() + 30s);
  if (!floorWindow || !loginWindow) {
    fail("a window did not show for the footprint run");
  }
  if (!settle(watch, panelRun.pid(), 300ms, Clock::now() + 20s) ||
      !settle(watch, floorRun.pid(), 300ms, Clock::now() + 20s)) {
    fail("the programs did not settle after showing their windows");
  }
  Footprint pf;
  Footprint ff;
  pf.rssBeforeLoginKiB = statusKiB(panelRun.pid(), "VmRSS");

  const std::string form = readFile(formPath);
  const std::pair<int, int> origin = watch.origin(loginWindow->window);
  const int ox = origin.first;
  const int oy = origin.second;
  const Rect name = formRect(form, "Edit11");
  const Rect password = formRect(form, "Edit12");
  const Rect confirm = formRect(form, "Button42");
  const auto at = [&](const Rect& r) {
    return std::to_string(ox + r.centreX()) + " " + std::to_string(oy + r.centreY());
  };
  // Each field is clicked before it is typed into (there is no window manager to give the
  // window the keyboard) and cleared first, so that a second attempt starts afresh. One
  // xdotool per step: its "type" takes every word after it as text.
  const std::string xdotool = "DISPLAY=" + server.name() + " xdotool ";
  const std::vector<std::string> steps{
      "mousemove " + at(name) + " click 1",     "key ctrl+a", "type opr",
      "mousemove " + at(password) + " click 1", "key ctrl+a", "type 135",
      "mousemove " + at(confirm) + " click 1"};
  std::optional<Clock::time_point> gone;
  Clock::time_point loginStart;
  int attempts = 0;
  while (!gone && attempts < 3) {
    ++attempts;
    loginStart = Clock::now();
    for (const std::string& step : steps) {
      if (std::system((xdotool + step).c_str()) != 0) {
        fail("xdotool failed: " + step);
      }
    }
    gone = watch.waitGone(loginWindow->window, Clock::now() + 15s);
  }
  if (!gone) {
    fail("the login window did not close after the login");
  }
  pf.loginMillis = millis(*gone - loginStart);
  if (!settle(watch, panelRun.pid(), 300ms, Clock::now() + 20s)) {
    fail("the panel did not settle after the login");
  }
  pf.peakKiB = statusKiB(panelRun.pid(), "VmHWM");
  pf.rssAfterLoginKiB = statusKiB(panelRun.pid(), "VmRSS");
  ff.rssBeforeLoginKiB = ff.rssAfterLoginKiB = statusKiB(floorRun.pid(), "VmRSS");

  const std::string beforeIdle = line.drain();
  std::string idleBytes;
  const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  const long panelTicks0 = cpuTicks(panelRun.pid());
  const long floorTicks0 = cpuTicks(floorRun.pid());
  const Clock::time_point idleStart = Clock::now();
  const Clock::time_point idleEnd = idleStart + std::chrono::seconds(idleSeconds);
  while (Clock::now() < idleEnd) {
    watch.pumpUntil(std::min(idleEnd, Clock::now() + 1s));
    pf.rssMaxIdleKiB = std::max(pf.rssMaxIdleKiB, statusKiB(panelRun.pid(), "VmRSS"));
    ff.rssMaxIdleKiB = std::max(ff.rssMaxIdleKiB, statusKiB(floorRun.pid(), "VmRSS"));
    idleBytes += line.drain();
  }
  const double idleTicks = std::chrono::duration<double>(Clock::now() - idleStart).count() *
                           static_cast<double>(ticksPerSecond);
  pf.cpuPercent = 100.0 * static_cast<double>(cpuTicks(panelRun.pid()) - panelTicks0) / idleTicks;
  ff.cpuPercent = 100.0 * static_cast<double>(cpuTicks(floorRun.pid()) - floorTicks0) / idleTicks;
  for (auto [footprint, pid] : {std::pair{&pf, panelRun.pid()}, std::pair{&ff, floorRun.pid()}}) {
    footprint->rssEndKiB = statusKiB(pid, "VmRSS");
    footprint->anonEndKiB = statusKiB(pid, "RssAnon");
    footprint->fileEndKiB = statusKiB(pid, "RssFile");
    if (footprint == &ff) {
      footprint->peakKiB = statusKiB(pid, "VmHWM");
    }
  }
  if (!panelRun.running() || !floorRun.running()) {
    fail("a program ended during the idle time");
  }
  idleBytes += line.drain();

  // ---- the tables ----
  const bench::Summary fs = bench::summarize(floor.startMillis);
  const bench::Summary ps = bench::summarize(panel.startMillis);
  std::printf("\n### Start-up under Xvfb (exec to the window mapped)\n\n");
  std::printf("| program | runs | min ms | median ms | max ms |\n|---|---:|---:|---:|---:|\n");
  for (const auto& [s, sum] : {std::pair{&floor, fs}, std::pair{&panel, ps}}) {
    std::printf("| %s | %zu | %.1f | %.1f | %.1f |\n", s->label, sum.count, sum.min,
                median(s->startMillis), sum.max);
  }
  const double startRatio = median(panel.startMillis) / median(floor.startMillis);
  std::printf("\nRatio of the medians, panel / floor: %.2fx (goal <= 1.3x: %s)\n", startRatio,
              startRatio <= 1.3 ? "met" : "MISSED");

  const auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
  std::printf("\n### Footprint, idle %ld s after the login, repeat timer ticking\n\n", idleSeconds);
  std::printf(
      "| program | RSS at login window MiB | peak (VmHWM) MiB | RSS after login MiB | "
      "RSS end MiB (anon + file) | RSS max in idle MiB | CPU %% of a core |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  std::printf("| %s | - | %.1f | - | %.1f (%.1f + %.1f) | %.1f | %.3f |\n", floor.label,
              mib(ff.peakKiB), mib(ff.rssEndKiB), mib(ff.anonEndKiB), mib(ff.fileEndKiB),
              mib(ff.rssMaxIdleKiB), ff.cpuPercent);
  std::printf("| kelvarin (logged in) | %.1f | %.1f | %.1f | %.1f (%.1f + %.1f) | %.1f | %.3f |\n",
              mib(pf.rssBeforeLoginKiB), mib(pf.peakKiB), mib(pf.rssAfterLoginKiB),
              mib(pf.rssEndKiB), mib(pf.anonEndKiB), mib(pf.fileEndKiB), mib(pf.rssMaxIdleKiB),
              pf.cpuPercent);
  const double rssRatio = static_cast<double>(pf.rssEndKiB) / static_cast<double>(ff.rssEndKiB);
  std::printf(
      "\nResident ratio, panel / floor: %.2fx (goal <= 1.3x: %s). Idle CPU %.3f %% "
      "(goal < 0.2 %%: %s; one clock tick over the idle time is %.3f %%).\n",
      rssRatio, rssRatio <= 1.3 ? "met" : "MISSED", pf.cpuPercent,
      pf.cpuPercent < 0.2 ? "met" : "MISSED", 100.0 / idleTicks);
  std::printf(
      "Login (xdotool's first event to the login window unmapped: typing, clicks and "
      "the password check): "
      "%.0f ms; the check's peak over the resident size before the login: %.1f MiB, "
      "kept after it: %.1f MiB; attempts: %d.\nOn the line from start-up to the idle "
      "time: %s; while idle: %s.\n",
      pf.loginMillis, mib(pf.peakKiB - pf.rssBeforeLoginKiB),
      mib(pf.rssAfterLoginKiB - pf.rssBeforeLoginKiB), attempts, hex(beforeIdle).c_str(),
      hex(idleBytes).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const TempFolder temp;
    try {
      return run(argc, argv, temp.path());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "desktop_bench: %s\n", e.what());
      for (const char* name : {"/programs.log", "/xvfb.log"}) {
        std::fprintf(stderr, "---- %s\n%s", name, readFile(temp.path() + name).c_str());
      }
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "desktop_bench: %s\n", e.what());
    return 1;
  }
}
