#pragma once

// A pseudo-terminal standing in for the camera's end of the line: the panel opens the slave
// path, the test reads (and writes) the master.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// The output speed a terminal's line is set to (B9600, ...); B0 when it cannot be read.
inline speed_t outputSpeedOf(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    return B0;
  }
  return ::cfgetospeed(&tio);
}

class PtyPair {
 public:
  using Bytes = std::vector<std::uint8_t>;

  PtyPair() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    slavePath_ = name;
    // Raw from the start, so nothing the test writes is echoed or translated before the panel
    // opens the slave and sets its own line settings.
    termios tio{};
    tcgetattr(slave_, &tio);
    cfmakeraw(&tio);
    tcsetattr(slave_, TCSANOW, &tio);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() {
    closeSlave();
    closeMaster();
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  int masterFd() const { return master_; }
  int slaveFd() const { return slave_; }

  // The test's own hold on the slave keeps the master readable while the panel has the port
  // closed; drop it to see what the panel alone does.
  void closeSlave() {
    if (slave_ >= 0) {
      ::close(slave_);
      slave_ = -1;
    }
  }
  // The far end goes away, as an unplugged adapter does.
  void closeMaster() {
    if (master_ >= 0) {
      ::close(master_);
      master_ = -1;
    }
  }

  // Reads until `count` bytes have arrived or `timeout` passes, running the Qt event loop
  // meanwhile so that the panel's asynchronous writes make progress.
  Bytes read(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    Bytes out;
    QDeadlineTimer deadline(timeout);
    while (out.size() < count && !deadline.hasExpired()) {
      drainInto(out, count - out.size());
      if (out.size() >= count) {
        break;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, 1);
    }
    return out;
  }

  // Everything that arrives until the line has been quiet for `quiet`.
  Bytes readUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(100)) {
    Bytes out;
    QDeadlineTimer silence(quiet);
    while (!silence.hasExpired()) {
      const std::size_t before = out.size();
      drainInto(out, SIZE_MAX);
      if (out.size() != before) {
        silence.setRemainingTime(quiet);
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      pollfd p{master_, POLLIN, 0};
      ::poll(&p, 1, 1);
    }
    return out;
  }

  // Bytes from the camera's side, towards the panel.
  void write(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      }
    }
  }

 private:
  void drainInto(Bytes& out, std::size_t limit) {
    std::uint8_t buf[4096];
    while (limit > 0) {
      const ssize_t n = ::read(master_, buf, std::min(sizeof buf, limit));
      if (n <= 0) {
        return;
      }
      out.insert(out.end(), buf, buf + n);
      limit -= static_cast<std::size_t>(n);
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};
