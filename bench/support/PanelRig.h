#pragma once

// The main window as the program makes it, logged in, its Comm1 on a pseudo-terminal, and a
// thread at the far end that stamps each frame when its last byte is readable there.
#include <poll.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Stats.h"
#include "command/CommandRecord.h"
#include "platform/Application.h"
#include "support/Pty.h"
#include "ui/HoldButton.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace bench {

// The panel starts on Pelco P, address "1": A0 <address index> <data 1..4> AF <XOR of bytes 0..6>.
inline constexpr std::size_t kFrameBytes = 8;
using Frame = std::array<std::uint8_t, kFrameBytes>;
inline constexpr Frame kStopFrame{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};
inline constexpr Frame kUpFrame{0xA0, 0x00, 0x00, 0x08, 0x00, 0x20, 0xAF, 0x27};  // tilt up 32
inline constexpr Frame kAutoFrame{0xA0, 0x00, 0x00, 0x05, 0x00, 0x47, 0xAF, 0x4D};

struct Stamped {
  Clock::time_point at;  // when the frame's last byte was read at the far end
  Frame bytes;
};

// Reads the pseudo-terminal's master on its own thread, blocked in poll() between frames so
// that the stamp follows the bytes' arrival closely.
class FrameReader {
 public:
  explicit FrameReader(int masterFd) : fd_(masterFd), thread_([this] { run(); }) {}
  ~FrameReader() {
    stop_ = true;
    thread_.join();
  }
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // The next frame equal to `wanted`, dropping the others before it; nothing by the deadline.
  std::optional<Stamped> waitFor(const Frame& wanted, Clock::duration timeout) {
    std::unique_lock lock(mutex_);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      while (!frames_.empty()) {
        Stamped f = frames_.front();
        frames_.pop_front();
        if (f.bytes == wanted) {
          return f;
        }
        ++dropped_;
      }
      if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && frames_.empty()) {
        return std::nullopt;
      }
    }
  }

  // Every frame so far, taken out of the queue.
  std::vector<Stamped> take() {
    std::lock_guard lock(mutex_);
    std::vector<Stamped> out(frames_.begin(), frames_.end());
    frames_.clear();
    return out;
  }

  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }

  std::size_t dropped() {
    std::lock_guard lock(mutex_);
    return dropped_;
  }

  // Bytes that were not part of a frame (a sign the stream was misread).
  std::size_t noise() const { return noise_; }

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
      std::lock_guard lock(mutex_);
      while (partial.size() >= kFrameBytes) {
        if (partial[0] != 0xA0 || partial[6] != 0xAF) {
          partial.erase(partial.begin());
          ++noise_;
          continue;
        }
        Stamped f{at, {}};
        std::copy_n(partial.begin(), kFrameBytes, f.bytes.begin());
        partial.erase(partial.begin(), partial.begin() + kFrameBytes);
        frames_.push_back(f);
      }
      arrived_.notify_all();
    }
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Stamped> frames_;
  std::size_t dropped_ = 0;
  std::atomic<std::size_t> noise_{0};
  std::thread thread_;
};

// Runs the event loop until `done` holds or the time is up; true when it held.
template <typename Predicate>
bool runUntil(Predicate done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qSleep(1);
  }
  return true;
}

class PanelRig {
 public:
  // COM1 is what `com1` makes of the pseudo-terminal's slave path: by default the path itself,
  // or the address of a serial server put in front of it.
  using PortFor = std::function<QString(const std::string& slavePath)>;

  explicit PanelRig(const PortFor& com1 = {}) {
    CommandRecord = TCommandRecord{};
    const QString path = com1 ? com1(pty.slavePath()) : QString::fromStdString(pty.slavePath());
    form1 = std::make_unique<TForm1>(
        [path](const QString& name) { return name == QStringLiteral("COM1") ? path : QString(); });
    // The password check is the login's business, not what is measured here.
    form2 = std::make_unique<TForm2>(
        *form1, LoginCheck{[] { return true; },
                           [](LoginPath, const QString&, const QString&) { return true; }});
    form1->show();
    if (!runUntil([&] { return form2->isVisible(); }, std::chrono::seconds(5))) {
      throw std::runtime_error("the login window did not show");
    }
    QTest::mouseClick(form2->findChild<QPushButton*>(QStringLiteral("Button42")), Qt::LeftButton);
    if (!runUntil([&] { return form1->isEnabled() && !form2->isVisible(); },
                  std::chrono::seconds(5))) {
      throw std::runtime_error("the login did not enable the main window");
    }
    // A network line opens in the background.
    if (!runUntil([&] { return form1->Comm1.IsOpen(); }, std::chrono::seconds(5))) {
      throw std::runtime_error("Comm1 did not open on " + path.toStdString());
    }
    reader = std::make_unique<FrameReader>(pty.masterFd());
  }

  ~PanelRig() { reader.reset(); }

  HoldButton* button(const char* name) const {
    auto* b = form1->findChild<HoldButton*>(QString::fromLatin1(name));
    if (b == nullptr) {
      throw std::runtime_error(std::string("no button named ") + name);
    }
    return b;
  }

  PtyPair pty;
  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TForm2> form2;
  std::unique_ptr<FrameReader> reader;
};

}  // namespace bench
