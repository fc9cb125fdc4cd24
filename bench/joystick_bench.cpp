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
// Two controllers, one after the other, in one run beside the panel alone:
// - polled: SDL's virtual controller as it is, with no device node, so the source polls it,
//   as it would any controller without one;
// - node-backed: the same controller with a FIFO standing in for its evdev node, readable at
//   each change as the kernel's node is, so the source sleeps until the node has input, as it
//   does with a USB pad (evdev, hidraw). No input device can be made on a machine without
//   /dev/uinput: what the stand-in leaves out is the kernel's own work for each event.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "input/pad/SdlControllers.h"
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

// One controller's figures: CPU at rest, latencies, and CPU while sweeping.
struct PadRun {
  CpuShare resting;
  double looksPerSecond = 0;
  bench::Summary toMove;
  bench::Summary toTurn;
  bench::Summary toStop;
  CpuShare sweeping;
  std::size_t sweepFrames = 0;
};

struct Options {
  long samples = 200;
  double sweepSeconds = 30;
  double idleSeconds = 30;
};

// Plugs in a controller watched as `node` says, and measures it: at rest for the idle time;
// from rest to full right, then (driving) over to full left, and back to rest, `samples`
// times, each from the axis change to the frame's last byte at the far end; then the stick
// sweeping round a circle once every two seconds, moved every 5 ms by a timer. It is unplugged
// at the end.
PadRun measurePad(bench::PanelRig& rig, SdlControllers& controllers, VirtualPad::Node node,
                  const Options& options) {
  auto pad = std::make_unique<VirtualPad>(node);
  const SdlControllers::Watch expected = node == VirtualPad::Node::WithNode
                                             ? SdlControllers::Watch::DeviceNode
                                             : SdlControllers::Watch::Poll;
  if (!runUntil([&] { return controllers.attached(); }, std::chrono::seconds(3)) ||
      controllers.watch() != expected) {
    throw std::runtime_error(
        "the panel did not find the virtual controller, or watches it "
        "otherwise");
  }
  runUntil([] { return false; }, std::chrono::milliseconds(100));
  PadRun result;
  const std::uint64_t looks0 = controllers.looks();
  result.resting = measure(options.idleSeconds);
  result.looksPerSecond = static_cast<double>(controllers.looks() - looks0) / options.idleSeconds;

  // The pause between changes varies, so they fall anywhere in the poll period; it is longer
  // than the 50 ms pace.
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
  for (long i = 0; i < options.samples; ++i) {
    step(32767, kRightFull, toMove, "the move from rest");
    step(-32768, kLeftFull, toTurn, "the turn while driving");
    step(0, bench::kStopFrame, toStop, "the return to rest");
  }
  result.toMove = bench::summarize(toMove);
  result.toTurn = bench::summarize(toTurn);
  result.toStop = bench::summarize(toStop);

  const auto sweepStart = Clock::now();
  QTimer sweep;
  sweep.setTimerType(Qt::PreciseTimer);
  sweep.setInterval(std::chrono::milliseconds(5));
  QObject::connect(&sweep, &QTimer::timeout, [&] {
    const double angle = std::chrono::duration<double>(Clock::now() - sweepStart).count() * M_PI;
    pad->stick(static_cast<std::int16_t>(30000 * std::cos(angle)),
               static_cast<std::int16_t>(30000 * std::sin(angle)));
    result.sweepFrames += rig.reader->take().size();
  });
  result.sweeping = measure(options.sweepSeconds, &sweep);
  pad->stick(0, 0);
  runUntil([] { return false; }, std::chrono::milliseconds(200));
  result.sweepFrames += rig.reader->take().size();

  pad->unplug();
  if (!runUntil([&] { return !controllers.attached(); }, std::chrono::seconds(3))) {
    throw std::runtime_error("the panel did not see the controller unplugged");
  }
  return result;
}

void printLatency(const char* what, const bench::Summary& polled, const bench::Summary& node) {
  std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", what, polled.p50 / 1000,
              polled.p99 / 1000, polled.max / 1000, node.p50 / 1000, node.p99 / 1000,
              node.max / 1000);
}

void printCpu(const char* what, const CpuShare& polled, const CpuShare& node) {
  std::printf("| %s | %.3f | %.3f | %.3f | %.3f |\n", what, polled.process, polled.gui,
              node.process, node.gui);
}

int run(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  application::Initialize();
  Options options;
  options.samples = std::max(1L, bench::option(argc, argv, "--samples", 200));
  options.sweepSeconds =
      static_cast<double>(std::max(1L, bench::option(argc, argv, "--sweep", 30)));
  options.idleSeconds = static_cast<double>(std::max(1L, bench::option(argc, argv, "--idle", 30)));
  const std::chrono::milliseconds pollInterval{
      std::max(1L, bench::option(argc, argv, "--poll-ms", SdlControllers::kPollInterval.count()))};

  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    throw std::runtime_error(std::string("SDL: ") + SDL_GetError());
  }
  bench::PanelRig rig;

  const CpuShare baseline = measure(options.idleSeconds);
  auto source = std::make_unique<SdlControllers>(pollInterval, VirtualPad::nodeOf);
  SdlControllers* controllers = source.get();
  rig.form1->attachController(std::move(source), StickSettings{});
  const CpuShare searching = measure(options.idleSeconds);

  const PadRun polled = measurePad(rig, *controllers, VirtualPad::Node::None, options);
  const PadRun node = measurePad(rig, *controllers, VirtualPad::Node::WithNode, options);
  const CpuShare unplugged = measure(options.idleSeconds);

  std::printf("\n### Game controller (offscreen, pseudo-terminal, SDL virtual controller)\n\n");
  std::printf(
      "The source looks at SDL's state on a thread of its own: a controller without a device "
      "node every %lld ms (polled), one with a node when the node has input and no sooner than "
      "%lld ms after the last look (node-backed: a FIFO stands in for the evdev node), and "
      "every %lld ms with none attached. %ld samples of each change.\n\n",
      static_cast<long long>(pollInterval.count()), static_cast<long long>(pollInterval.count()),
      static_cast<long long>(SdlControllers::kSearchInterval.count()), options.samples);
  std::printf(
      "| axis change to frame at the far end, ms | polled p50 | polled p99 | polled max "
      "| node p50 | node p99 | node max |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  printLatency("rest to full right: move", polled.toMove, node.toMove);
  printLatency("driving, full right to full left: move", polled.toTurn, node.toTurn);
  printLatency("back to rest: stop", polled.toStop, node.toStop);
  std::printf("\n| CPU, %% of one core | process | GUI thread |\n|---|---:|---:|\n");
  std::printf("| idle, no controller source (the panel alone) | %.3f | %.3f |\n", baseline.process,
              baseline.gui);
  std::printf("| idle, source searching, no controller | %.3f | %.3f |\n", searching.process,
              searching.gui);
  std::printf("| idle, after both controllers were unplugged | %.3f | %.3f |\n\n",
              unplugged.process, unplugged.gui);
  std::printf(
      "| CPU, %% of one core | polled: process | polled: GUI thread | node: process "
      "| node: GUI thread |\n|---|---:|---:|---:|---:|\n");
  printCpu("idle, controller attached at rest", polled.resting, node.resting);
  char sweepRow[128];
  std::snprintf(sweepRow, sizeof sweepRow,
                "stick sweeping for %.0f s (frames: %zu polled, %zu node)", options.sweepSeconds,
                polled.sweepFrames, node.sweepFrames);
  printCpu(sweepRow, polled.sweeping, node.sweeping);
  std::printf(
      "\nAt rest above the panel alone: polled %.3f %%, node-backed %.3f %% of a core; looks at "
      "rest, a second: polled %.1f, node-backed %.1f.\n",
      polled.resting.process - baseline.process, node.resting.process - baseline.process,
      polled.looksPerSecond, node.looksPerSecond);
  std::printf(
      "The sweep's own axis changes (one per 5 ms) and the far end's reader thread are "
      "in the process figures.\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runHarness(argc, argv, run);
}
