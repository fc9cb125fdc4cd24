// Event to wire: how long after the operator's mouse event the frame it causes is readable at
// the camera's end of the line, against the time that frame itself takes on a real line.
//
// Two ways in, each timed from just before the event is handed over:
// - "window system": the event enters Qt's window-system queue from an input thread, as a
//   platform plugin's input thread hands it over (qt_handleMouseEvent, what QTest's QWindow
//   overloads call). The GUI thread sleeps in its event loop until then, so the time holds
//   the wake-up, QGuiApplication's mouse handling, QWidgetWindow's dispatch to the button
//   (hit test, implicit grab) and the handler. This is the figure the goal is about.
// - "direct": QTest::mouseRelease on the button from the GUI thread, a plain notify(): the
//   handler and the write alone, to tell the two costs apart.
//
//   event_wire_bench [--samples N]   (2,000 by default)
#include <sys/eventfd.h>

#include <QWindow>
#include <cstdio>
#include <random>

#include "support/PanelRig.h"

namespace {

using bench::Clock;
using bench::Frame;
using bench::micros;

struct Target {
  QWindow* window;
  QPointF local;
  QPointF global;
};

Target targetOf(QWidget* button) {
  QWidget* top = button->window();
  const QPoint local = button->mapTo(top, button->rect().center());
  return {top->windowHandle(), QPointF(local), QPointF(top->mapToGlobal(local))};
}

// Mouse events through the window-system queue, from a thread that is not the GUI thread: the
// call returns once the GUI thread has delivered the event.
class InputThread {
 public:
  void press(const Target& t) { send(t, Qt::LeftButton, QEvent::MouseButtonPress); }
  void release(const Target& t) { send(t, Qt::NoButton, QEvent::MouseButtonRelease); }

 private:
  void send(const Target& t, Qt::MouseButtons state, QEvent::Type type) {
    // A second apart, so that no two presses make a double click.
    stamp_ += 1000;
    qt_handleMouseEvent(t.window, t.local, t.global, state, Qt::LeftButton, type, Qt::NoModifier,
                        stamp_);
  }
  int stamp_ = 0;
};

// One kind of sample, each taken at three points from the moment the event was handed over:
// the event reaching the button (an event filter, before the button's own handler), the
// panel's handler through with its write (a slot connected after the window's own), and the
// frame's last byte readable at the far end.
struct Row {
  const char* event;
  const char* delivery;
  std::vector<double> atButton;
  std::vector<double> written;
  std::vector<double> readable;
  std::size_t lost = 0;
};

void printRows(const std::vector<Row>& rows) {
  const double frame9600 = bench::wireMicros(bench::kFrameBytes, 9600);
  const double frame1200 = bench::wireMicros(bench::kFrameBytes, 1200);
  const double goal = 0.02 * frame9600;
  std::printf("\n### Event to wire (offscreen, pseudo-terminal)\n\n");
  std::printf(
      "Frame of %zu bytes on the line at 10 bits a byte: %.2f ms at 9600 baud, %.2f ms at "
      "1200 baud. Goal: p99 <= 2 %% of the 9600-baud frame = %.0f us.\n\n",
      bench::kFrameBytes, frame9600 / 1000, frame1200 / 1000, goal);
  std::printf(
      "| event | delivery | up to | samples | min us | p50 us | p99 us | max us | "
      "p99 / 9600 frame | p99 / 1200 frame | goal |\n");
  std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
  const auto stage = [](const Row& r, const char* upTo, const std::vector<double>& v) {
    if (v.empty()) {
      return;
    }
    const bench::Summary s = bench::summarize(v);
    std::printf("| %s | %s | %s | %zu | %.1f | %.1f | %.1f | %.1f | | | |\n", r.event, r.delivery,
                upTo, s.count, s.min, s.p50, s.p99, s.max);
  };
  for (const Row& r : rows) {
    stage(r, "event at the button", r.atButton);
    stage(r, "frame written", r.written);
    const bench::Summary s = bench::summarize(r.readable);
    std::printf(
        "| %s | %s | **readable at the far end** | %zu | %.1f | %.1f | %.1f | %.1f | "
        "%.2f %% | %.3f %% | %s |\n",
        r.event, r.delivery, s.count, s.min, s.p50, s.p99, s.max, 100 * s.p99 / frame9600,
        100 * s.p99 / frame1200, s.p99 <= goal ? "met" : "MISSED");
  }
  std::printf(
      "\nThe first two rows are this machine's floor, without Qt or the panel: a thread "
      "blocked in poll() woken through an eventfd, and 8 bytes written straight to the "
      "pseudo-terminal's slave until the same reader has them. \"event at the button\": the "
      "mouse event reaches the button (an event filter, before its handler). \"frame "
      "written\": the panel's handler has returned from Comm1's write, stamped on the GUI "
      "thread. \"readable\": the far end's reader thread, blocked in poll(), has read the "
      "frame's last byte. A pseudo-terminal has no baud pacing: the bytes cross at once, so "
      "these times are the panel's own; on a real line the frame's time on the wire comes on "
      "top.\n");
}

// Stamps a mouse press or release as it reaches the watched button, before the button sees it.
class ArrivalStamp : public QObject {
 public:
  std::atomic<Clock::rep> at{0};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
      at = Clock::now().time_since_epoch().count();
    }
    return QObject::eventFilter(watched, event);
  }
};

// A thread blocked in poll() on an eventfd, stamping when it wakes: what any cross-thread
// wake-up costs on this machine.
class Waker {
 public:
  Waker() : fd_(::eventfd(0, EFD_NONBLOCK)), thread_([this] { run(); }) {}
  ~Waker() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Wakes the thread; returns how long it took to be running again.
  double wake() {
    const Clock::rep before = woke_.load();
    const Clock::time_point t0 = Clock::now();
    const std::uint64_t one = 1;
    if (::write(fd_, &one, sizeof one) != sizeof one) {
      return -1;
    }
    Clock::rep stamp = woke_.load();
    while (stamp == before) {
      woke_.wait(stamp);
      stamp = woke_.load();
    }
    return micros(Clock::time_point(Clock::duration(stamp)) - t0);
  }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) {
        continue;
      }
      const Clock::rep at = Clock::now().time_since_epoch().count();
      std::uint64_t count = 0;
      if (::read(fd_, &count, sizeof count) == sizeof count) {
        woke_ = at;
        woke_.notify_all();
      }
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<Clock::rep> woke_{0};
  std::thread thread_;
};

}  // namespace

namespace {

int run(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  application::Initialize();
  const long samples = bench::option(argc, argv, "--samples", 2000);
  constexpr auto kFrameTimeout = std::chrono::seconds(2);

  bench::PanelRig rig;
  bench::FrameReader& reader = *rig.reader;
  HoldButton* up = rig.button("Button3");
  HoldButton* autoButton = rig.button("Button10");
  const Target upTarget = targetOf(up);
  const Target autoTarget = targetOf(autoButton);

  std::mt19937 random(12345);
  // The operator's pace: the panel idles in its event loop for 1 to 10 ms before each event,
  // so the events fall at every phase of the repeat timer.
  std::uniform_int_distribution<int> idleMicros(1000, 10000);

  std::vector<Row> rows;
  rows.push_back({"eventfd write -> waiting thread awake", "no Qt", {}, {}, {}, 0});
  rows.push_back({"8 bytes written to the slave -> readable", "no Qt", {}, {}, {}, 0});
  {
    Waker waker;
    for (long i = 0; i < samples; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(idleMicros(random)));
      rows[0].readable.push_back(waker.wake());
    }
  }
  for (long i = 0; i < samples; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(idleMicros(random)));
    const Clock::time_point t0 = Clock::now();
    if (::write(rig.pty.slaveFd(), bench::kStopFrame.data(), bench::kFrameBytes) !=
        static_cast<ssize_t>(bench::kFrameBytes)) {
      ++rows[1].lost;
      continue;
    }
    if (const auto f = reader.waitFor(bench::kStopFrame, kFrameTimeout)) {
      rows[1].readable.push_back(micros(f->at - t0));
    } else {
      ++rows[1].lost;
    }
  }
  rows.push_back({"UP release -> stop frame", "window system", {}, {}, {}, 0});
  rows.push_back({"AUTO press -> its frame", "window system", {}, {}, {}, 0});
  rows.push_back({"UP release -> stop frame", "direct", {}, {}, {}, 0});
  rows.push_back({"AUTO press -> its frame", "direct", {}, {}, {}, 0});

  // Connected after the window's own handlers, so these run once the frame has been written.
  std::atomic<Clock::rep> handled{0};
  const auto stampHandled = [&] {
    handled = Clock::now().time_since_epoch().count();
    handled.notify_all();
  };
  ArrivalStamp arrival;
  up->installEventFilter(&arrival);
  autoButton->installEventFilter(&arrival);
  QObject::connect(up, &HoldButton::mouseUp, stampHandled);
  QObject::connect(autoButton, &HoldButton::mouseDown, stampHandled);
  const auto record = [&](Row& row, Clock::time_point t0, const Frame& frame) {
    const auto f = reader.waitFor(frame, kFrameTimeout);
    if (!f) {
      ++row.lost;
      return;
    }
    // The input thread's call may return before the GUI thread is through with the event (Qt
    // does not wait when the GUI thread has already taken it); the frame has arrived, so the
    // stamp that follows it is on its way.
    Clock::rep stamp = handled.load();
    while (stamp < t0.time_since_epoch().count()) {
      handled.wait(stamp);
      stamp = handled.load();
    }
    row.readable.push_back(micros(f->at - t0));
    row.atButton.push_back(micros(Clock::time_point(Clock::duration(arrival.at.load())) - t0));
    row.written.push_back(micros(Clock::time_point(Clock::duration(stamp)) - t0));
  };

  std::thread input([&] {
    InputThread in;
    for (long i = 0; i < samples; ++i) {
      in.press(upTarget);
      std::this_thread::sleep_for(std::chrono::microseconds(idleMicros(random)));
      const Clock::time_point t0 = Clock::now();
      in.release(upTarget);
      record(rows[2], t0, bench::kStopFrame);
    }
    for (long i = 0; i < samples; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(idleMicros(random)));
      const Clock::time_point t0 = Clock::now();
      in.press(autoTarget);
      record(rows[3], t0, bench::kAutoFrame);
      in.release(autoTarget);
    }
    // exit(), not quit(): quit() closes the windows first, and closing the panel closes Comm1.
    QMetaObject::invokeMethod(
        &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  QApplication::exec();
  input.join();

  const auto idle = [&] {
    const auto until = Clock::now() + std::chrono::microseconds(idleMicros(random));
    while (Clock::now() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
  };
  for (long i = 0; i < samples; ++i) {
    QTest::mousePress(up, Qt::LeftButton);
    idle();
    const Clock::time_point t0 = Clock::now();
    QTest::mouseRelease(up, Qt::LeftButton);
    record(rows[4], t0, bench::kStopFrame);
  }
  for (long i = 0; i < samples; ++i) {
    idle();
    const Clock::time_point t0 = Clock::now();
    QTest::mousePress(autoButton, Qt::LeftButton);
    record(rows[5], t0, bench::kAutoFrame);
    QTest::mouseRelease(autoButton, Qt::LeftButton);
  }

  printRows(rows);
  std::printf("Move frames from ticks that fell inside a press (skipped): %zu; stray bytes: %zu.\n",
              reader.dropped(), reader.noise());
  std::size_t lost = 0;
  for (const Row& r : rows) {
    lost += r.lost;
  }
  if (lost != 0 || reader.noise() != 0) {
    std::fprintf(stderr, "event_wire_bench: %zu frames never arrived, %zu stray bytes\n", lost,
                 reader.noise());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runHarness(argc, argv, run);
}
