#include "serial/DeviceLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "serial/DeviceAccess.h"
#include "serial/LineShape.h"

namespace {

// Input is read in slices of this size (and dropped unless someone listens); a wake-up reads at
// most kSlicesPerWakeUp of them before the event loop gets its turn again.
constexpr std::size_t kInputSlice = 4096;
constexpr int kSlicesPerWakeUp = 16;
// How often a drain looks at the kernel's output queue again.
constexpr std::chrono::milliseconds kDrainPoll{2};

struct Speed {
  int rate;
  speed_t code;
};
// clang-format off
constexpr std::array kSpeeds{
    Speed{50, B50},       Speed{75, B75},       Speed{110, B110},     Speed{134, B134},
    Speed{150, B150},     Speed{200, B200},     Speed{300, B300},     Speed{600, B600},
    Speed{1200, B1200},   Speed{1800, B1800},   Speed{2400, B2400},   Speed{4800, B4800},
    Speed{9600, B9600},   Speed{19200, B19200}, Speed{38400, B38400}, Speed{57600, B57600},
    Speed{115200, B115200}, Speed{230400, B230400}, Speed{460800, B460800},
    Speed{921600, B921600},
};
// clang-format on

bool speedCode(int rate, speed_t& code) {
  const auto* row = std::find_if(kSpeeds.begin(), kSpeeds.end(),
                                 [rate](const Speed& s) { return s.rate == rate; });
  if (row == kSpeeds.end()) {
    return false;
  }
  code = row->code;
  return true;
}

tcflag_t byteSizeFlag(int dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      break;
  }
  return CS8;
}

// The whole line setting, from the properties, over what the device had. Speeds are set apart.
void toTermios(const LineShape& s, termios& tio) {
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;

  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_cflag |= byteSizeFlag(s.dataBits);
  switch (s.parity) {
    case TParity::None:
      break;
    case TParity::Odd:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case TParity::Even:
      tio.c_cflag |= PARENB;
      break;
    case TParity::Mark:
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case TParity::Space:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
  }
  if (s.stopBits != TStopBits::_1) {
    tio.c_cflag |= CSTOPB;
  }
  // Linux ties CTS output flow to RTS input flow: either asks for both.
  if (s.ctsOutputFlow || s.rtsInputFlow) {
    tio.c_cflag |= CRTSCTS;
  }

  tio.c_iflag &= ~(INPCK | IGNPAR | PARMRK | IXON | IXOFF | IXANY);
  if (s.parityCheck) {
    tio.c_iflag |= INPCK;
  }
  if (s.xonXoffOutput) {
    tio.c_iflag |= IXON;
  }
  if (s.xonXoffInput) {
    tio.c_iflag |= IXOFF;
  }
}

// A pseudo-terminal has no modem lines; the request fails there and the port still opens.
void setModemLine(int fd, int line, bool raised) {
  int bits = line;
  (void)::ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &bits);
}

bool hungUp(short revents) {
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Bytes the kernel still holds for the wire; 0 where the driver keeps no count (a pty).
std::size_t kernelQueued(int fd) {
  int queued = 0;
  if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0) {
    return 0;
  }
  return static_cast<std::size_t>(queued);
}

// The kernel's queue does not count what the UART or a USB adapter still holds; tcdrain waits
// for the transmitter itself. It may wait for ever (flow control holding the line), so it runs
// on a descriptor and a thread of its own, and the caller waits no longer than `bound`.
bool transmitterEmptyWithin(int fd, std::chrono::milliseconds bound) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    return false;
  }
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([own, done] {
    (void)::tcdrain(own);
    ::close(own);
    done->set_value();
  }).detach();
  return finished.wait_for(bound) == std::future_status::ready;
}

// errno values after which a write will never succeed on this descriptor.
bool failsForGood(int error) {
  return error != EAGAIN && error != EWOULDBLOCK && error != EINTR;
}

}  // namespace

DeviceLine::DeviceLine(const PortAddress& address, QObject* parent)
    : CommLine(parent), path_(address.path) {}

DeviceLine::~DeviceLine() {
  close();
}

void DeviceLine::open(int baudRate, const TCommLineSettings& settings) {
  close();
  const auto fail = [this](CommsErrorKind kind, const std::string& reason) {
    setFailureReason(QString::fromStdString(reason));
    throw ECommsError::because(kind, reason);
  };
  if (path_.isEmpty()) {
    fail(CommsErrorKind::OpenFailed, "no device path");
  }
  // Lock the device itself, not the name it was reached by: /dev/serial/by-id/... and
  // /dev/ttyUSB0 are one port.
  const QString device = QFileInfo(path_).canonicalFilePath();
  if (device.isEmpty()) {
    // A missing path, or a link to one.
    fail(CommsErrorKind::OpenFailed, std::strerror(ENOENT));
  }
  const QByteArray native = QFile::encodeName(device);
  struct stat info {};
  if (::stat(native.constData(), &info) != 0) {
    fail(CommsErrorKind::OpenFailed, std::strerror(errno));
  }
  // Never open what is not a device: a FIFO would block, a regular file is no line.
  if (!S_ISCHR(info.st_mode)) {
    fail(CommsErrorKind::NotATerminal, "not a terminal device");
  }
  const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    std::string reason = std::strerror(error);
    if (error == EACCES) {
      // The usual first stumble with an adapter: say whose group it is and how to join it.
      reason += ". " + permissionAdvice(deviceAccessOf(device)).toStdString();
    }
    fail(CommsErrorKind::OpenFailed, reason);
  }
  const auto failOpen = [fd, &fail](CommsErrorKind kind, const std::string& reason) {
    ::close(fd);
    fail(kind, reason);
  };
  if (::isatty(fd) == 0) {
    failOpen(CommsErrorKind::NotATerminal, "not a terminal device");
  }
  // The kernel's exclusive-open flag does not stop root, so our openers also agree through a
  // lock on the device. Both are taken before anything touches the line, so a second opener
  // leaves the first one's settings alone.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    failOpen(CommsErrorKind::OpenFailed, "in use: another program or port holds it");
  }
  termios earlier{};
  if (::tcgetattr(fd, &earlier) != 0) {
    failOpen(CommsErrorKind::OpenFailed, std::strerror(errno));
  }
  (void)::ioctl(fd, TIOCEXCL);

  fd_ = fd;
  device_ = device;
  earlier_ = earlier;
  settings_ = settings;
  if (!applyLine(baudRate)) {
    // Nothing of ours reached the line; the earlier settings are still in force.
    (void)::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    device_.clear();
    fail(CommsErrorKind::OpenFailed,
         "the line cannot be set to " + std::to_string(baudRate) + " baud with these settings");
  }
  setFailureReason({});
  baudRate_ = baudRate;
  const LineShape shape = shapeOf(settings);
  if (shape.dtr) {
    setModemLine(fd_, TIOCM_DTR, *shape.dtr);
  }
  if (shape.rts) {
    setModemLine(fd_, TIOCM_RTS, *shape.rts);
  }

  readable_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(readable_, &QSocketNotifier::activated, this, [this] { onReadable(); });
  writable_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
  writable_->setEnabled(false);
  connect(writable_, &QSocketNotifier::activated, this, [this] { onWritable(); });
}

bool DeviceLine::applyLine(int rate) {
  speed_t code = 0;
  if (!speedCode(rate, code)) {
    return false;
  }
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) {
    return false;
  }
  toTermios(shapeOf(settings_), tio);
  tio.c_cc[VSTART] = static_cast<cc_t>(settings_.XonChar);
  tio.c_cc[VSTOP] = static_cast<cc_t>(settings_.XoffChar);
  ::cfsetispeed(&tio, code);
  ::cfsetospeed(&tio, code);
  return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
}

bool DeviceLine::isOpen() const {
  return fd_ >= 0;
}

QString DeviceLine::description() const {
  return device_.isEmpty() ? path_ : device_;
}

void DeviceLine::setBaudRate(int rate) {
  if (!isOpen() || rate <= 0 || rate == baudRate_) {
    return;
  }
  // A camera set to the old rate reads nothing after the change: what was written for it
  // leaves at that rate first. Drained, never flushed; a line that will not drain within the
  // bound changes all the same.
  if (drain() == Drain::Failed) {
    markLost(QStringLiteral("the device failed or hung up before the rate change"));
    return;
  }
  if (applyLine(rate)) {
    baudRate_ = rate;
  }
}

bool DeviceLine::write(const std::uint8_t* bytes, std::size_t count) {
  if (!isOpen() || bytes == nullptr || count == 0) {
    return false;
  }
  queue_.append(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
  // Handed to the kernel now rather than on the next pass of the event loop; the descriptor
  // is non-blocking, so this never waits.
  if (!flushQueue()) {
    markLost(QStringLiteral("write failed: ") + QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  return true;
}

bool DeviceLine::flushQueue() {
  while (!queue_.isEmpty()) {
    const ssize_t n = ::write(fd_, queue_.constData(), static_cast<std::size_t>(queue_.size()));
    if (n > 0) {
      queue_.remove(0, static_cast<qsizetype>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && failsForGood(errno)) {
      return false;
    }
    break;  // the kernel's buffer is full; the rest goes when the descriptor is writable
  }
  if (writable_ != nullptr) {
    writable_->setEnabled(!queue_.isEmpty());
  }
  return true;
}

void DeviceLine::onWritable() {
  if (isOpen() && !flushQueue()) {
    markLost(QStringLiteral("write failed: ") + QString::fromLocal8Bit(std::strerror(errno)));
  }
}

void DeviceLine::onReadable() {
  if (!isOpen()) {
    return;
  }
  std::array<std::uint8_t, kInputSlice> slice{};
  bool failed = false;
  int error = 0;
  // What a wake-up read, handed on once, after the reads: a listener never runs inside them.
  QByteArray input;
  for (int i = 0; i < kSlicesPerWakeUp; ++i) {
    const ssize_t n = ::read(fd_, slice.data(), slice.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      error = errno;
      failed = failsForGood(error);
      break;
    }
    if (n == 0) {
      break;
    }
    if (listening()) {
      input.append(reinterpret_cast<const char*>(slice.data()), n);
    }
  }
  if (!input.isEmpty()) {
    handOn(reinterpret_cast<const std::uint8_t*>(input.constData()),
           static_cast<std::size_t>(input.size()));
    if (!isOpen()) {
      return;
    }
  }
  // A hung-up line stays readable for ever; left alone, the notifier would keep a core busy.
  pollfd p{fd_, POLLIN, 0};
  if (failed) {
    markLost(QStringLiteral("read failed: ") + QString::fromLocal8Bit(std::strerror(error)));
  } else if (::poll(&p, 1, 0) > 0 && hungUp(p.revents)) {
    markLost(QStringLiteral("the device hung up (unplugged, or its other end closed)"));
  }
}

std::chrono::milliseconds DeviceLine::drainBound(std::size_t bytes) const {
  const int bitsPerByte = shapeOf(settings_).bitsPerByte();
  const int rate = std::max(baudRate_, 1);
  const auto wire = static_cast<long long>(bytes) * bitsPerByte * 1000 / rate + 1;
  return std::chrono::milliseconds(wire) + kDrainSlack;
}

DeviceLine::Drain DeviceLine::drain() {
  // The bound is fixed when the drain starts: a line that flow control holds must not keep
  // the panel from closing.
  QDeadlineTimer deadline(drainBound(queuedBytes() + kernelQueued(fd_)));
  while (!deadline.hasExpired()) {
    if (!flushQueue()) {
      return Drain::Failed;
    }
    if (queue_.isEmpty() && kernelQueued(fd_) == 0) {
      const auto left = std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
      return transmitterEmptyWithin(fd_, left) ? Drain::Done : Drain::TimedOut;
    }
    pollfd p{fd_, static_cast<short>(queue_.isEmpty() ? 0 : POLLOUT), 0};
    const auto wait = std::min<qint64>(deadline.remainingTime(), kDrainPoll.count());
    if (::poll(&p, 1, static_cast<int>(std::max<qint64>(wait, 0))) > 0 && hungUp(p.revents)) {
      return Drain::Failed;
    }
  }
  return Drain::TimedOut;
}

void DeviceLine::close() {
  if (!isOpen()) {
    return;
  }
  retireNotifiers();
  if (drain() == Drain::TimedOut) {
    // What is left would go out under the earlier settings, garbled: drop it instead. This
    // also ends a tcdrain still waiting on it.
    (void)::tcflush(fd_, TCOFLUSH);
  }
  (void)::tcsetattr(fd_, TCSANOW, &earlier_);
  release();
}

void DeviceLine::retireNotifiers() {
  for (QSocketNotifier** notifier : {&readable_, &writable_}) {
    if (*notifier != nullptr) {
      (*notifier)->setEnabled(false);
      (*notifier)->deleteLater();
      *notifier = nullptr;
    }
  }
}

void DeviceLine::release() {
  retireNotifiers();
  queue_.clear();
  (void)::ioctl(fd_, TIOCNXCL);
  // Closing the descriptor also lets the device lock go; only now may another opener take it.
  ::close(fd_);
  fd_ = -1;
  baudRate_ = 0;
}

void DeviceLine::markLost(const QString& reason) {
  if (!isOpen()) {
    return;
  }
  setFailureReason(reason);
  // Released at once, without a drain: nothing more will leave through this descriptor.
  release();
  // Reported from the event loop: this may run inside write().
  QMetaObject::invokeMethod(this, &CommLine::lost, Qt::QueuedConnection);
}
