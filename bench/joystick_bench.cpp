// Game controller: from an axis change to its frame at the camera's end of a pseudo-terminal,
// and what the controller costs the panel in CPU. The controller is SDL's virtual game
// controller in the benchmark's own process, so SDL sees it as it sees a USB pad; the panel
// is the real main window, offscreen, logged in.
//
//   joystick_bench [--samples N] [--sweep S] [--idle S] [--poll-ms P]
//     N moves from rest to full right, each followed by a return to rest (200 by default);
//     S seconds of the stick sweeping (30), and S seconds idle for each idle figure (30);
//     P: the source's poll interval (the panel's own by default), to weigh other choices.
//
// SDL's virtual controller has no device node, so the source polls it: these figures are the
// poll's. A USB pad with a node (evdev, hidraw) is looked at only when it has input.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "input/SdlControllers.h"
#include "support/PanelRig.h"
#include "support/VirtualPad.h"

namespace {

using bench::Clock;
using bench::micros;
using bench::runUntil;

constexpr bench::Frame kRightFull{0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2D};
constexpr bench::Frame kLeftFull{0xA0, 0x00, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x2B};

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct CpuShare {
  double process = 0;  // % of one core
  double gui = 0;      // the GUI thread alone
};

// Runs the event loop for `seconds`, sleeping in it between the panel's own timers and
// `driver`'s, and returns the CPU used meanwhile as a share of one core.
CpuShare measure(double seconds, QTimer* driver = nullptr) {
  const double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double g0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const auto start = Clock::now();
  QTimer end;
  end.setSingleShot(true);
  QEventLoop loop;
  QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
  end.start(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
  if (driver != nullptr) {
    driver->start();
  }
  loop.exec();
  if (driver != nullptr) {
    driver->stop();
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  return CpuShare{(cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0) / wall * 100,
                  (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - g0) / wall * 100};
}

// The next frame equal to `wanted` at the far end, the event loop running meanwhile (a tick's
// repeat of the move may come first).
std::optional<bench::Stamped> awaitFrame(bench::PanelRig& rig, const bench::Frame& wanted) {
  std::optional<bench::Stamped> found;
  runUntil(
      [&] {
        for (const bench::Stamped& f : rig.reader->take()) {
          if (!found && f.bytes == wanted) {
            found = f;
          }
        }
        return found.has_value();
      },
      std::chrono::seconds(2));
  return found;
}

void printCpu(const char* what, const CpuShare& c) {
  std::printf("| %s | %.3f | %.3f |\n", what, c.process, c.gui);
}

int run(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  application::Initialize();
  const long samples = std::max(1L, bench::option(argc, argv, "--samples", 200));
  const double sweepSeconds =
      static_cast<double>(std::max(1L, bench::option(argc, argv, "--sweep", 30)));
  const double idleSeconds =
      static_cast<double>(std::max(1L, bench::option(argc, argv, "--idle", 30)));
  const std::chrono::milliseconds pollInterval{
      std::max(1L, bench::option(argc, argv, "--poll-ms", SdlControllers::kPollInterval.count()))};

  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    throw std::runtime_error(std::string("SDL: ") + SDL_GetError());
  }
  bench::PanelRig rig;

  const CpuShare baseline = measure(idleSeconds);
  auto source = std::make_unique<SdlControllers>(pollInterval);
  SdlControllers* controllers = source.get();
  rig.form1->attachController(std::move(source), StickSettings{});
  const CpuShare searching = measure(idleSeconds);

  auto pad = std::make_unique<VirtualPad>();
  if (!runUntil([&] { return controllers->attached(); }, std::chrono::seconds(3))) {
    throw std::runtime_error("the panel did not find the virtual controller");
  }
  const CpuShare attached = measure(idleSeconds);

  // From rest to full right: the time from the axis change to the move frame's last byte at
  // the far end; then, driving, over to full left: to that move; and back to rest: to the stop
  // frame. The pause between them varies, so the changes fall anywhere in the panel's poll
  // period; it is longer than the 50 ms pace.
  std::vector<double> toMove;
  std::vector<double> toTurn;
  std::vector<double> toStop;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> pause(60, 100);
  const auto step = [&](std::int16_t x, const bench::Frame& wanted, std::vector<double>& into,
                        const char* what) {
    rig.reader->take();
    const Clock::time_point t0 = Clock::now();
    pad->stick(x, 0);
    const auto frame = awaitFrame(rig, wanted);
    if (!frame) {
      throw std::runtime_error(std::string("no frame for the stick: ") + what);
    }
    into.push_back(micros(frame->at - t0));
    runUntil([] { return false; }, std::chrono::milliseconds(pause(random)));
  };
  for (long i = 0; i < samples; ++i) {
    step(32767, kRightFull, toMove, "the move from rest");
    step(-32768, kLeftFull, toTurn, "the turn while driving");
    step(0, bench::kStopFrame, toStop, "the return to rest");
  }

  // The stick sweeping round a circle once every two seconds, moved every 5 ms by a timer.
  std::size_t sweepFrames = 0;
  const auto sweepStart = Clock::now();
  QTimer sweep;
  sweep.setTimerType(Qt::PreciseTimer);
  sweep.setInterval(std::chrono::milliseconds(5));
  QObject::connect(&sweep, &QTimer::timeout, [&] {
    const double angle = std::chrono::duration<double>(Clock::now() - sweepStart).count() * M_PI;
    pad->stick(static_cast<std::int16_t>(30000 * std::cos(angle)),
               static_cast<std::int16_t>(30000 * std::sin(angle)));
    sweepFrames += rig.reader->take().size();
  });
  const CpuShare sweeping = measure(sweepSeconds, &sweep);
  pad->stick(0, 0);
  runUntil([] { return false; }, std::chrono::milliseconds(200));
  sweepFrames += rig.reader->take().size();

  pad->unplug();
  runUntil([&] { return !controllers->attached(); }, std::chrono::seconds(3));
  const CpuShare unplugged = measure(idleSeconds);

  const bench::Summary m = bench::summarize(toMove);
  const bench::Summary t = bench::summarize(toTurn);
  const bench::Summary s = bench::summarize(toStop);
  std::printf("\n### Game controller (offscreen, pseudo-terminal, SDL virtual controller)\n\n");
  std::printf(
      "Looks at SDL's state on a thread of its own: every %lld ms with a controller attached "
      "(polled: the virtual controller has no device node), every %lld ms with none.\n\n",
      static_cast<long long>(pollInterval.count()),
      static_cast<long long>(SdlControllers::kSearchInterval.count()));
  std::printf(
      "| axis change to frame at the far end | samples | min ms | p50 ms | p99 ms | max ms |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  std::printf("| rest to full right: move | %zu | %.2f | %.2f | %.2f | %.2f |\n", m.count,
              m.min / 1000, m.p50 / 1000, m.p99 / 1000, m.max / 1000);
  std::printf("| driving, full right to full left: move | %zu | %.2f | %.2f | %.2f | %.2f |\n",
              t.count, t.min / 1000, t.p50 / 1000, t.p99 / 1000, t.max / 1000);
  std::printf("| back to rest: stop | %zu | %.2f | %.2f | %.2f | %.2f |\n\n", s.count, s.min / 1000,
              s.p50 / 1000, s.p99 / 1000, s.max / 1000);
  std::printf("| CPU, %% of one core | process | GUI thread |\n|---|---:|---:|\n");
  printCpu("idle, no controller source (the panel alone)", baseline);
  printCpu("idle, source searching, no controller", searching);
  printCpu("idle, controller attached at rest", attached);
  printCpu("idle, after the controller was unplugged", unplugged);
  char sweepRow[96];
  std::snprintf(sweepRow, sizeof sweepRow, "stick sweeping for %.0f s (%zu frames)", sweepSeconds,
                sweepFrames);
  printCpu(sweepRow, sweeping);
  std::printf(
      "\nThe sweep's own axis changes (one per 5 ms) and the far end's reader thread are "
      "in the process figures.\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runHarness(argc, argv, run);
}
