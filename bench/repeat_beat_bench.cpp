// Repeat beat: a direction held for many ticks of the real 300 ms Timer2. Each move frame is
// stamped when its last byte is readable at the camera's end of a pseudo-terminal; the figures
// are the intervals between them and how far the last one lies from where an exact beat puts
// it. The timer's own timeouts, stamped inside the process, are set beside them.
//
//   repeat_beat_bench [--ticks N]   (200 by default: about a minute)
#include <cmath>
#include <cstdio>

#include "support/PanelRig.h"

namespace {

using bench::Clock;
using bench::micros;

constexpr double kBeatMicros = 300'000;
constexpr double kIntervalGoalMicros = 2'000;
constexpr double kDriftGoalMicros = 5'000;

struct Beat {
  std::vector<double> intervals;   // us between consecutive stamps
  std::vector<double> deviations;  // |interval - 300 ms|
  double driftMicros = 0;          // last stamp against first + n x 300 ms
};

Beat beatOf(const std::vector<Clock::time_point>& stamps) {
  Beat b;
  for (std::size_t i = 1; i < stamps.size(); ++i) {
    const double interval = micros(stamps[i] - stamps[i - 1]);
    b.intervals.push_back(interval);
    b.deviations.push_back(std::fabs(interval - kBeatMicros));
  }
  if (stamps.size() > 1) {
    b.driftMicros = micros(stamps.back() - stamps.front()) -
                    static_cast<double>(stamps.size() - 1) * kBeatMicros;
  }
  return b;
}

void printRow(const char* where, const Beat& b) {
  const bench::Summary s = bench::summarize(b.intervals);
  const bench::Summary d = bench::summarize(b.deviations);
  const bool met = d.p99 <= kIntervalGoalMicros && std::fabs(b.driftMicros) < kDriftGoalMicros;
  std::printf("| %s | %zu | %.3f | %.3f | %.3f | %.3f | %.3f | %+.3f | %s |\n", where, s.count,
              s.min / 1000, s.p50 / 1000, s.p99 / 1000, s.max / 1000, d.p99 / 1000,
              b.driftMicros / 1000, met ? "met" : "MISSED");
}

}  // namespace

namespace {

int run(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  application::Initialize();
  const long ticks = std::max(1L, bench::option(argc, argv, "--ticks", 200));

  bench::PanelRig rig;
  HoldButton* up = rig.button("Button3");

  std::vector<Clock::time_point> timeouts;
  QObject::connect(&rig.form1->Timer2, &QTimer::timeout, [&] { timeouts.push_back(Clock::now()); });

  // Frame 0 comes with the first tick after the press; `ticks` more follow it.
  std::vector<Clock::time_point> frames;
  bool lost = false;
  std::thread far([&] {
    while (static_cast<long>(frames.size()) <= ticks) {
      const auto f = rig.reader->waitFor(bench::kUpFrame, std::chrono::seconds(2));
      if (!f) {
        lost = true;
        break;
      }
      frames.push_back(f->at);
    }
    // exit(), not quit(): quit() closes the windows first, and closing the panel closes Comm1.
    QMetaObject::invokeMethod(
        &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  QTest::mousePress(up, Qt::LeftButton);
  const std::size_t firstTimeout = timeouts.size();
  QApplication::exec();
  far.join();
  QTest::mouseRelease(up, Qt::LeftButton);
  const bool stopped = rig.reader->waitFor(bench::kStopFrame, std::chrono::seconds(2)).has_value();

  // The timeouts that sent frames 0..ticks.
  std::vector<Clock::time_point> sent(timeouts.begin() + static_cast<std::ptrdiff_t>(firstTimeout),
                                      timeouts.end());
  if (sent.size() > frames.size()) {
    sent.resize(frames.size());
  }

  std::printf("\n### Repeat beat (offscreen, pseudo-terminal, Timer2 at 300 ms)\n\n");
  std::printf(
      "UP held for %ld ticks after its first move frame. Goal: every interval within "
      "+-2 ms of 300 ms at p99, drift of the last frame under 5 ms.\n\n",
      ticks);
  std::printf(
      "| stamped | intervals | min ms | p50 ms | p99 ms | max ms | p99 abs(interval - "
      "300) ms | drift ms | goal |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
  printRow("move frame read at the far end", beatOf(frames));
  printRow("Timer2 timeout in the process", beatOf(sent));

  if (lost || !stopped || rig.reader->noise() != 0) {
    std::fprintf(stderr, "repeat_beat_bench: %s\n",
                 lost       ? "a move frame never arrived"
                 : !stopped ? "no stop on release"
                            : "stray bytes");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runHarness(argc, argv, run);
}
