/*
 * Opens the camera's end of the serial line and puts it in raw 8N1 mode with no flow control,
 * either as a fresh pseudo-terminal or as an existing device at a supported baud rate. Failures
 * throw LineError carrying the path or call that failed and the system's error text. Once a Line
 * is constructed it owns its descriptors, so its destructor closes them when later setup throws,
 * and moving a Line leaves the source owning nothing.
 */
#include "kelvarin-sim/Line.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kelvarin::sim {

namespace {

// errno is read when the exception is built, so no other system call may come between the failure
// and fail(). This is why pseudoTerminal saves and restores errno around close.
[[noreturn]] void fail(const std::string& what) {
  throw LineError(what + ": " + std::strerror(errno));
}

void makeRaw(int fd, const std::string& path, std::optional<speed_t> speed) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    fail(path);
  }
  cfmakeraw(&tio);
  // On top of cfmakeraw, this sets 8 data bits, no parity, one stop bit and no hardware or
  // software flow control. CLOCAL ignores the modem control lines and CREAD enables reception.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  // With VMIN 1 and VTIME 0, a blocking read returns as soon as one byte is there, with no timer.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  // An empty speed leaves the speed as found, which is how the pseudo-terminal's slave is set up.
  if (speed && (cfsetispeed(&tio, *speed) != 0 || cfsetospeed(&tio, *speed) != 0)) {
    fail(path);
  }
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    fail(path);
  }
}

}  // namespace

std::optional<speed_t> baudConstant(int baud) {
  static constexpr std::array<std::pair<int, speed_t>, 9> kRates{{{1200, B1200},
                                                                  {2400, B2400},
                                                                  {4800, B4800},
                                                                  {9600, B9600},
                                                                  {19200, B19200},
                                                                  {38400, B38400},
                                                                  {57600, B57600},
                                                                  {115200, B115200},
                                                                  {230400, B230400}}};
  for (const auto& [rate, constant] : kRates) {
    if (rate == baud) {
      return constant;
    }
  }
  return std::nullopt;
}

Line Line::pseudoTerminal() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    fail("posix_openpt");
  }
  std::array<char, 128> name{};
  if (grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name.data(), name.size()) != 0) {
    const int saved = errno;
    ::close(master);
    errno = saved;
    fail("pseudo-terminal");
  }
  std::string path(name.data());
  const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    const int saved = errno;
    ::close(master);
    errno = saved;
    fail(path);
  }
  // From here the Line owns both descriptors, so a throw from makeRaw or fcntl closes them in its
  // destructor.
  Line line(master, slave, std::move(path));
  makeRaw(slave, line.path_, std::nullopt);
  // Only the master, the end this process reads and writes, is made non-blocking.
  if (fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) {
    fail("pseudo-terminal");
  }
  return line;
}

Line Line::device(const std::string& path, int baud) {
  const std::optional<speed_t> speed = baudConstant(baud);
  if (!speed) {
    throw LineError("unsupported baud rate " + std::to_string(baud));
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    fail(path);
  }
  // A slave of -1 marks a device, so isPseudoTerminal is false and the destructor closes only fd_.
  Line line(fd, -1, path);
  makeRaw(fd, path, speed);
  tcflush(fd, TCIFLUSH);  // what arrived before we were listening is not ours to report
  return line;
}

Line::Line(Line&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      slave_(std::exchange(other.slave_, -1)),
      path_(std::move(other.path_)) {}

Line::~Line() {
  if (slave_ >= 0) {
    ::close(slave_);
  }
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

}  // namespace kelvarin::sim
