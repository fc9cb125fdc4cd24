#include "serial/TcpLine.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QTcpSocket>
#include <algorithm>
#include <array>

namespace {

// Input is read in slices and handed on (or dropped); the socket itself holds at most this much
// unread.
constexpr qint64 kReadBuffer = qint64{64} * 1024;
constexpr std::size_t kReadSlice = 4096;

// 10 bits a byte on an 8N1 line.
std::chrono::milliseconds wireTime(qint64 bytes, int baudRate) {
  const int rate = baudRate > 0 ? baudRate : 9600;
  return std::chrono::milliseconds(bytes * 10 * 1000 / rate + 1);
}

// Bytes the kernel holds for the peer, sent or not, until they are acknowledged.
qint64 kernelQueued(qintptr fd) {
  int queued = 0;
  if (fd < 0 || ::ioctl(static_cast<int>(fd), SIOCOUTQ, &queued) != 0 || queued < 0) {
    return 0;
  }
  return queued;
}

void setTcpOption(qintptr fd, int level, int name, int value) {
  (void)::setsockopt(static_cast<int>(fd), level, name, &value, sizeof value);
}

}  // namespace

TcpLine::TcpLine(const PortAddress& address, QObject* parent)
    : CommLine(parent), address_(address) {
  connectTimer_.setSingleShot(true);
  connectTimer_.setInterval(kConnectTimeout);
  connect(&connectTimer_, &QTimer::timeout, this,
          [this] { failOpen(tr("no connection within %1 ms").arg(kConnectTimeout.count())); });
  attemptTimer_.setSingleShot(true);
  connect(&attemptTimer_, &QTimer::timeout, this, [this] {
    if (state_ == State::Connecting) {
      tryNextAddress();
    }
  });
  settleTimer_.setSingleShot(true);
  settleTimer_.setInterval(kSettle);
  connect(&settleTimer_, &QTimer::timeout, this, [this] {
    if (state_ == State::Settling) {
      state_ = State::Open;
      emit opened();
    }
  });
}

TcpLine::~TcpLine() {
  connectTimer_.stop();
  attemptTimer_.stop();
  settleTimer_.stop();
  if (lookupId_ >= 0) {
    QHostInfo::abortHostLookup(lookupId_);
  }
  if (socket_) {
    disconnect(socket_.get(), nullptr, this, nullptr);
    socket_->abort();
  }
}

QString TcpLine::description() const {
  return address_.toString();
}

quint16 TcpLine::localPort() const {
  return socket_ ? socket_->localPort() : 0;
}

qintptr TcpLine::socketDescriptor() const {
  return socket_ ? socket_->socketDescriptor() : -1;
}

void TcpLine::open(int baudRate, const TCommLineSettings& settings) {
  close();
  baudRate_ = baudRate;
  settings_ = settings;
  ++generation_;
  state_ = State::Connecting;
  lastError_.clear();
  setFailureReason({});
  addresses_.clear();
  nextAddress_ = 0;
  connectTimer_.start();

  const QHostAddress literal(address_.host);
  if (!literal.isNull()) {
    addresses_.append(literal);
    tryNextAddress();
    return;
  }
  // The lookup runs on Qt's resolver thread; its answer arrives through the event loop.
  const unsigned generation = generation_;
  lookupId_ = QHostInfo::lookupHost(address_.host, this, [this, generation](const QHostInfo& info) {
    if (generation == generation_) {
      lookupId_ = -1;
      onLookedUp(info);
    }
  });
}

void TcpLine::onLookedUp(const QHostInfo& info) {
  if (state_ != State::Connecting) {
    return;
  }
  addresses_ = info.addresses();
  if (info.error() != QHostInfo::NoError) {
    lastError_ = info.errorString();
  }
  tryNextAddress();
}

void TcpLine::tryNextAddress() {
  if (socket_) {
    disconnect(socket_.get(), nullptr, this, nullptr);
    socket_->abort();
    // The socket may be the sender of the signal being handled.
    socket_.release()->deleteLater();
  }
  if (nextAddress_ >= addresses_.size()) {
    failOpen(lastError_.isEmpty() ? tr("the name has no address") : lastError_);
    return;
  }
  const QHostAddress next = addresses_.at(nextAddress_);
  const qsizetype left = addresses_.size() - nextAddress_;
  ++nextAddress_;
  // What remains of the whole bound, shared among the addresses still to try.
  attemptTimer_.start(static_cast<int>(std::max<qint64>(connectTimer_.remainingTime(), 0) / left));

  socket_ = std::make_unique<QTcpSocket>();
  socket_->setReadBufferSize(kReadBuffer);
  QTcpSocket* socket = socket_.get();
  connect(socket, &QTcpSocket::connected, this, [this] { onSocketConnected(); });
  connect(socket, &QTcpSocket::disconnected, this, [this] { onSocketGone(); });
  connect(socket, &QTcpSocket::errorOccurred, this, [this] { onSocketGone(); });
  connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
  socket->connectToHost(next, address_.port);
}

bool TcpLine::isOpen() const {
  return state_ == State::Open;
}

bool TcpLine::connected() const {
  return state_ == State::Settling || state_ == State::Open;
}

void TcpLine::onSocketConnected() {
  if (state_ != State::Connecting) {
    return;
  }
  connectTimer_.stop();
  attemptTimer_.stop();
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  // A path that goes silent sends no reset: without these the kernel retries for a quarter of
  // an hour with frames queued, and two hours without.
  const qintptr fd = socket_->socketDescriptor();
  setTcpOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(kKeepAliveIdle.count()));
  setTcpOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(kKeepAliveInterval.count()));
  setTcpOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
  setTcpOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(kDeadPathTimeout.count()));
  state_ = State::Settling;
  settleTimer_.start();
  onConnected();
}

void TcpLine::onSocketGone() {
  const QString error = socket_ ? socket_->errorString() : QString();
  switch (state_) {
    case State::Connecting:
      // Refused or unreachable at this address: the next one, if any, gets its turn.
      lastError_ = error;
      tryNextAddress();
      break;
    case State::Settling:
      failOpen(tr("the server closed the connection at once (its port is in use?): %1").arg(error));
      break;
    case State::Open:
      loseLine(error);
      break;
    case State::Closed:
      break;
  }
}

void TcpLine::onReadyRead() {
  std::array<std::uint8_t, kReadSlice> slice{};
  while (socket_ && socket_->bytesAvailable() > 0) {
    const qint64 n = socket_->read(reinterpret_cast<char*>(slice.data()), slice.size());
    if (n <= 0) {
      break;
    }
    onReceived(slice.data(), static_cast<std::size_t>(n));
  }
}

void TcpLine::encode(const std::uint8_t* bytes, std::size_t count, QByteArray& out) {
  out.append(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
}

void TcpLine::onReceived(const std::uint8_t* bytes, std::size_t count) {
  handOn(bytes, count);
}

bool TcpLine::send(const QByteArray& bytes) {
  if (!connected()) {
    return false;
  }
  if (bytes.isEmpty()) {
    return true;
  }
  if (socket_->bytesToWrite() + kernelQueued(socket_->socketDescriptor()) + bytes.size() >
      kMaxQueued) {
    // The far end has stopped reading; waiting longer only grows the queue.
    giveUp(tr("the server stopped reading (%1 bytes waiting)").arg(kMaxQueued));
    return false;
  }
  socket_->write(bytes);
  // QTcpSocket would otherwise wait for the next pass of the event loop. A failure it reports
  // on the spot releases the socket through onSocketGone().
  if (socket_) {
    socket_->flush();
  }
  return socket_ != nullptr;
}

bool TcpLine::write(const std::uint8_t* bytes, std::size_t count) {
  if (state_ != State::Open || count == 0) {
    return false;
  }
  wire_.clear();
  encode(bytes, count, wire_);
  return send(wire_);
}

void TcpLine::setBaudRate(int rate) {
  if (rate > 0) {
    baudRate_ = rate;
  }
}

bool TcpLine::probingThePath() const {
  if (!socket_) {
    return false;
  }
  tcp_info info{};
  socklen_t size = sizeof info;
  return ::getsockopt(static_cast<int>(socket_->socketDescriptor()), IPPROTO_TCP, TCP_INFO, &info,
                      &size) == 0 &&
         info.tcpi_probes > 0;
}

void TcpLine::giveUp(const QString& reason) {
  if (state_ == State::Open) {
    loseLine(reason);
  } else {
    failOpen(reason);
  }
}

void TcpLine::noticeLater(const QString& text) {
  // Never from inside the codec's own handling: the box that shows it runs a loop of its own.
  const unsigned generation = generation_;
  QTimer::singleShot(0, this, [this, generation, text] {
    if (generation == generation_) {
      emit notice(text);
    }
  });
}

void TcpLine::failOpen(const QString& reason) {
  if (state_ != State::Connecting && state_ != State::Settling) {
    return;
  }
  setFailureReason(reason);
  release();
  // Never from inside open() or write(): the caller may be in the middle of its own change.
  const unsigned generation = generation_;
  QTimer::singleShot(0, this, [this, generation] {
    if (generation == generation_) {
      emit openFailed(CommsErrorKind::OpenFailed, QString::fromLatin1(comms_error::kOpenFailed));
    }
  });
}

void TcpLine::loseLine(const QString& reason) {
  if (state_ != State::Open) {
    return;
  }
  setFailureReason(reason);
  release();
  const unsigned generation = generation_;
  QTimer::singleShot(0, this, [this, generation] {
    if (generation == generation_) {
      emit lost();
    }
  });
}

void TcpLine::release() {
  connectTimer_.stop();
  attemptTimer_.stop();
  settleTimer_.stop();
  if (lookupId_ >= 0) {
    QHostInfo::abortHostLookup(lookupId_);
    lookupId_ = -1;
  }
  state_ = State::Closed;
  if (socket_) {
    disconnect(socket_.get(), nullptr, this, nullptr);
    socket_->abort();
    // The socket may be the sender of the signal being handled.
    socket_.release()->deleteLater();
  }
  onReleased();
}

void TcpLine::close() {
  ++generation_;
  if (state_ == State::Closed) {
    return;
  }
  if (state_ == State::Open || state_ == State::Settling) {
    // Whatever happens while draining ends the drain, not the line's report.
    disconnect(socket_.get(), nullptr, this, nullptr);
    socket_->flush();
    const QDeadlineTimer deadline(wireTime(socket_->bytesToWrite(), baudRate_) + kDrainSlack);
    while (socket_->bytesToWrite() > 0 && !deadline.hasExpired() &&
           socket_->state() == QAbstractSocket::ConnectedState) {
      socket_->waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    }
    // With nothing left in Qt's queue this closes at once; the kernel still sends what it
    // holds.
    socket_->disconnectFromHost();
  }
  release();
}
