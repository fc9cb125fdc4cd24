// Release to stop with a camera that answers position questions, asked at every tick of the
// hold, against the same panel with asking off, in one run: samples alternate between the two
// so both see the same machine load. The panel runs on Pelco P with the camera set to the
// Pelco D codes in P frames; a thread at the pseudo-terminal's far end answers each question
// at once and stamps each stop frame when its last byte is readable.
//
//   position_stop_bench [--samples N]   (200 of each by default)
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "support/PanelRig.h"

namespace {

using bench::Clock;
using bench::micros;

// The camera's end: answers 51/53/55 in P frames, stamps the stops.
class AnsweringCamera {
 public:
  explicit AnsweringCamera(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~AnsweringCamera() {
    stop_ = true;
    thread_.join();
  }
  AnsweringCamera(const AnsweringCamera&) = delete;
  AnsweringCamera& operator=(const AnsweringCamera&) = delete;

  void clear() {
    std::lock_guard lock(mutex_);
    stops_.clear();
  }
  std::optional<Clock::time_point> nextStop(Clock::duration timeout) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [&] { return !stops_.empty(); })) {
      return std::nullopt;
    }
    const Clock::time_point at = stops_.front();
    stops_.pop_front();
    return at;
  }
  std::size_t answered() const { return answered_; }

 private:
  void run() {
    std::vector<std::uint8_t> partial;
    std::uint8_t buf[256];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) {
        continue;
      }
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      const Clock::time_point at = Clock::now();
      if (n <= 0) {
        continue;
      }
      partial.insert(partial.end(), buf, buf + n);
      while (partial.size() >= bench::kFrameBytes) {
        if (partial[0] != 0xA0 || partial[6] != 0xAF) {
          partial.erase(partial.begin());
          continue;
        }
        bench::Frame f{};
        std::copy_n(partial.begin(), bench::kFrameBytes, f.begin());
        partial.erase(partial.begin(), partial.begin() + bench::kFrameBytes);
        if (f == bench::kStopFrame) {
          std::lock_guard lock(mutex_);
          stops_.push_back(at);
          arrived_.notify_all();
        } else if (f[2] == 0 && (f[3] == 0x51 || f[3] == 0x53 || f[3] == 0x55)) {
          // 12345 of whatever was asked, in the same framing.
          bench::Frame a{0xA0, f[1], 0x00, static_cast<std::uint8_t>(f[3] + 8),
                         0x30, 0x39, 0xAF, 0};
          for (std::size_t i = 0; i < 7; ++i) {
            a[7] ^= a[i];
          }
          if (::write(fd_, a.data(), a.size()) == static_cast<ssize_t>(a.size())) {
            ++answered_;
          }
        }
      }
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Clock::time_point> stops_;
  std::atomic<std::size_t> answered_{0};
  std::thread thread_;
};

int run(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  application::Initialize();
  const long samples = bench::option(argc, argv, "--samples", 200);

  bench::PanelRig rig;
  rig.reader.reset();  // the camera below reads the far end instead
  AnsweringCamera camera(rig.pty.masterFd());
  HoldButton* up = rig.button("Button3");
  PositionWatch& watch = rig.form1->positions();
  const auto setMode = [&](PositionMode mode) {
    watch.setSetupOf([mode](const CameraKey&) {
      PositionSetup setup;
      setup.mode = mode;
      return setup;
    });
    watch.selectionChanged();
  };

  std::mt19937 random(31);
  std::uniform_int_distribution<int> holdMillis(320, 950);
  std::uniform_int_distribution<int> restMillis(20, 700);
  const auto spend = [](int millis) {
    const auto until = Clock::now() + std::chrono::milliseconds(millis);
    while (Clock::now() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
  };

  std::vector<double> asking;
  std::vector<double> off;
  std::size_t lost = 0;
  for (long i = 0; i < 2 * samples; ++i) {
    const bool on = i % 2 == 0;
    setMode(on ? PositionMode::PelcoDInP : PositionMode::Off);
    QTest::mousePress(up, Qt::LeftButton);
    spend(holdMillis(random));
    camera.clear();
    const Clock::time_point t0 = Clock::now();
    QTest::mouseRelease(up, Qt::LeftButton);
    if (const auto at = camera.nextStop(std::chrono::seconds(2))) {
      (on ? asking : off).push_back(micros(*at - t0));
    } else {
      ++lost;
    }
    spend(restMillis(random));
  }

  const bench::Summary a = bench::summarize(asking);
  const bench::Summary o = bench::summarize(off);
  std::printf("\n### Release to stop with a camera answering position questions\n\n");
  std::printf(
      "| asking | samples | min us | p50 us | p99 us | max us |\n|---|---:|---:|---:|---:|---:|\n");
  std::printf("| every tick of the hold, answered | %zu | %.1f | %.1f | %.1f | %.1f |\n", a.count,
              a.min, a.p50, a.p99, a.max);
  std::printf("| off | %zu | %.1f | %.1f | %.1f | %.1f |\n", o.count, o.min, o.p50, o.p99, o.max);
  // The largest few, to tell a lone scheduling delay from a pattern.
  const auto largest = [](std::vector<double> v) {
    std::sort(v.rbegin(), v.rend());
    std::string out;
    for (std::size_t i = 0; i < std::min<std::size_t>(5, v.size()); ++i) {
      out += (i == 0 ? "" : ", ") + std::to_string(static_cast<long>(v[i]));
    }
    return out;
  };
  std::printf("\nLargest five, us: asking %s; off %s.\n", largest(asking).c_str(),
              largest(off).c_str());
  const double r50 = o.p50 > 0 ? a.p50 / o.p50 : 0;
  const double r99 = o.p99 > 0 ? a.p99 / o.p99 : 0;
  std::printf("\nAsking / off: p50 %.2fx, p99 %.2fx (goal: both within 1.05x): %s.\n", r50, r99,
              r50 <= 1.05 && r99 <= 1.05 ? "met" : "MISSED");
  std::printf("Questions answered by the camera: %zu; bytes the reader skipped: %llu.\n",
              camera.answered(), static_cast<unsigned long long>(watch.skippedBytes()));
  if (lost != 0) {
    std::fprintf(stderr, "position_stop_bench: %zu stops never arrived\n", lost);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runHarness(argc, argv, run);
}
