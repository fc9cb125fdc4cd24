#include "platform/TComm.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QSocketNotifier>
#include <array>
#include <cerrno>

#include "platform/PortMap.h"

namespace {

// Input is read in slices of this size and dropped; a wake-up reads at most kSlicesPerWakeUp of
// them before the event loop gets its turn again.
constexpr std::size_t kInputSlice = 4096;
constexpr int kSlicesPerWakeUp = 16;

// A write that fails while the descriptor says it is writable and not hung up is retried by
// QSerialPort on every pass of the event loop. After this many such failures in a row, with no
// byte written in between, the port is given up.
constexpr int kStalledWritesBeforeLoss = 16;

tcflag_t byteSizeFlag(TByteSize size) {
  switch (size) {
    case TByteSize::_5:
      return CS5;
    case TByteSize::_6:
      return CS6;
    case TByteSize::_7:
      return CS7;
    case TByteSize::_8:
      break;
  }
  return CS8;
}

// The whole line setting, from the properties, over what the device had. Speeds are left alone.
void toTermios(const TCommLineSettings& s, termios& tio) {
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;

  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_cflag |= byteSizeFlag(s.ByteSize);
  switch (s.Parity) {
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
  if (s.StopBits != TStopBits::_1) {
    tio.c_cflag |= CSTOPB;
  }
  if (s.Outx_CtsFlow || s.RtsControl == TRtsControl::RtsHandshake) {
    tio.c_cflag |= CRTSCTS;
  }

  tio.c_iflag &= ~(INPCK | IGNPAR | PARMRK | IXON | IXOFF | IXANY);
  if (s.ParityCheck) {
    tio.c_iflag |= INPCK;
  }
  if (s.Outx_XonXoffFlow) {
    tio.c_iflag |= IXON;
  }
  if (s.Inx_XonXoffFlow) {
    tio.c_iflag |= IXOFF;
  }
  tio.c_cc[VSTART] = static_cast<cc_t>(s.XonChar);
  tio.c_cc[VSTOP] = static_cast<cc_t>(s.XoffChar);
}

// A pseudo-terminal has no modem lines; the request fails there and the port still opens.
void setModemLine(int fd, int line, bool raised) {
  int bits = line;
  (void)::ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &bits);
}

bool hungUp(short revents) {
  return (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

TComm::TComm(QObject* parent) : QObject(parent) {}

TComm::~TComm() {
  Close();
}

void TComm::setPortResolver(PortResolver resolver) {
  resolver_ = std::move(resolver);
}

QString TComm::resolve(const QString& commName) const {
  if (resolver_) {
    return resolver_(commName);
  }
  return PortMap(Settings::standard()).devicePath(commName);
}

void TComm::setBaudRate(int rate) {
  if (rate == baudRate_ || rate <= 0) {
    return;
  }
  baudRate_ = rate;
  if (IsOpen()) {
    port_->setBaudRate(rate);
    // Some QSerialPort versions rewrite the termios from their own copy when the speed
    // changes, which would drop the input flow control it does not know about.
    applyLineSettings();
  }
}

void TComm::Open() {
  Close();

  const QString path = resolve(commName_);
  if (path.isEmpty() || QDir::isRelativePath(path)) {
    throw ECommsError(CommsErrorKind::OpenFailed);
  }
  // Lock the device itself, not the name it was reached by: /dev/serial/by-id/... and
  // /dev/ttyUSB0 are one port.
  const QString device = QFileInfo(path).canonicalFilePath();
  if (device.isEmpty()) {
    throw ECommsError(CommsErrorKind::OpenFailed);
  }
  const QByteArray native = QFile::encodeName(device);

  struct stat info {};
  if (::stat(native.constData(), &info) != 0) {
    throw ECommsError(CommsErrorKind::OpenFailed);
  }
  // Never open what is not a device: a FIFO would block, a regular file is no line.
  if (!S_ISCHR(info.st_mode)) {
    throw ECommsError(CommsErrorKind::NotATerminal);
  }
  const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    throw ECommsError(CommsErrorKind::OpenFailed);
  }
  if (::isatty(fd) == 0) {
    ::close(fd);
    throw ECommsError(CommsErrorKind::NotATerminal);
  }
  // The kernel's exclusive-open flag does not stop root, so our openers also agree through a
  // lock on the device. It is taken before anything touches the line, so a second opener
  // leaves the first one's settings alone.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    throw ECommsError(CommsErrorKind::OpenFailed);
  }

  auto port = std::make_unique<QSerialPort>();
  port->setPortName(device);
  port->setBaudRate(baudRate_);
  // Its own line setting is replaced by ours right after open. Write-only: input is read
  // through our own descriptor. QSerialPort adds the lock file other serial programs honour
  // and the kernel's exclusive-open flag.
  if (!port->open(QIODevice::WriteOnly)) {
    ::close(fd);
    throw ECommsError(CommsErrorKind::OpenFailed);
  }

  port_ = std::move(port);
  lineFd_ = fd;
  devicePath_ = device;
  lost_ = false;
  stalledWrites_ = 0;
  ++generation_;

  if (!applyLineSettings()) {
    Close();
    throw ECommsError(CommsErrorKind::OpenFailed);
  }
  if (line_.DtrControl != TDtrControl::DtrHandshake) {
    setModemLine(lineFd_, TIOCM_DTR, line_.DtrControl == TDtrControl::DtrEnable);
  }
  if (line_.RtsControl == TRtsControl::RtsEnable || line_.RtsControl == TRtsControl::RtsDisable) {
    setModemLine(lineFd_, TIOCM_RTS, line_.RtsControl == TRtsControl::RtsEnable);
  }

  connect(port_.get(), &QSerialPort::errorOccurred, this,
          [this](QSerialPort::SerialPortError error) { onPortError(error); });
  connect(port_.get(), &QSerialPort::bytesWritten, this, [this] { stalledWrites_ = 0; });
  inputNotifier_ = std::make_unique<QSocketNotifier>(lineFd_, QSocketNotifier::Read);
  connect(inputNotifier_.get(), &QSocketNotifier::activated, this, [this] { drainInput(); });
}

bool TComm::applyLineSettings() {
  termios tio{};
  if (::tcgetattr(lineFd_, &tio) != 0) {
    return false;
  }
  toTermios(line_, tio);
  return ::tcsetattr(lineFd_, TCSANOW, &tio) == 0;
}

void TComm::Close() {
  ++generation_;
  lost_ = false;
  inputNotifier_.reset();
  if (port_) {
    disconnect(port_.get(), nullptr, this, nullptr);
    port_->close();
    port_.reset();
  }
  // Only now may another opener take the device.
  if (lineFd_ >= 0) {
    ::close(lineFd_);
    lineFd_ = -1;
  }
  devicePath_.clear();
}

bool TComm::IsOpen() const {
  return port_ != nullptr && !lost_;
}

bool TComm::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!IsOpen() || bytes == nullptr || count == 0) {
    return false;
  }
  port_->write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(count));
  // Hand the block to the kernel now instead of on the event loop's next pass. The descriptor
  // is non-blocking, so this never waits; what the kernel cannot take yet goes out through
  // QSerialPort's write notifier.
  port_->flush();
  return IsOpen();
}

QString TComm::devicePath() const {
  return IsOpen() ? devicePath_ : QString();
}

int TComm::handle() const {
  return IsOpen() ? static_cast<int>(port_->handle()) : -1;
}

void TComm::drainInput() {
  if (lineFd_ < 0 || lost_) {
    return;
  }
  std::array<char, kInputSlice> slice{};
  for (int i = 0; i < kSlicesPerWakeUp; ++i) {
    const ssize_t n = ::read(lineFd_, slice.data(), slice.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
  }
  // A hung-up line stays readable for ever; left alone, the notifier would keep a core busy.
  pollfd p{lineFd_, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && hungUp(p.revents)) {
    markLost();
  }
}

void TComm::onPortError(int error) {
  if (lost_) {
    return;
  }
  switch (error) {
    case QSerialPort::ResourceError:
      // QSerialPort reports a full output buffer (EAGAIN) with the same code as a device that
      // went away; only the second is a loss.
      if (!writeFailsForGood()) {
        port_->clearError();
        return;
      }
      break;
    case QSerialPort::WriteError:
    case QSerialPort::ReadError:
      break;
    default:
      // Requests the device cannot take (a pseudo-terminal has no modem lines) are not faults
      // of the line.
      return;
  }
  markLost();
}

bool TComm::writeFailsForGood() {
  pollfd p{static_cast<int>(port_->handle()), POLLOUT, 0};
  if (::poll(&p, 1, 0) < 0) {
    return true;
  }
  if (hungUp(p.revents)) {
    return true;
  }
  if ((p.revents & POLLOUT) == 0) {
    // The kernel's buffer is full; the rest goes out when it drains.
    return false;
  }
  return ++stalledWrites_ >= kStalledWritesBeforeLoss;
}

void TComm::markLost() {
  lost_ = true;
  if (inputNotifier_) {
    inputNotifier_->setEnabled(false);
  }
  // Closed from the event loop: this may run inside QSerialPort's own signal, or inside Write.
  QMetaObject::invokeMethod(
      this, [this, generation = generation_] { finishLoss(generation); }, Qt::QueuedConnection);
}

void TComm::finishLoss(unsigned generation) {
  // A Close() or Open() since the loss has already dealt with that port.
  if (generation != generation_ || !lost_) {
    return;
  }
  Close();
  emit portLost();
}
