#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "serial/CommLine.h"
#include "serial/PortAddress.h"
#include "serial/TComm.h"

class QHostInfo;
class QTcpSocket;

// A serial line reached over raw TCP: a device server in TCP-server mode, or ser2net's plain
// "tcp" accepter. The bytes go as they are; the rate cannot reach the far device and is only
// stored.
//
// Opening runs in the background: name lookup and connection on QTcpSocket, bounded by
// kConnectTimeout. A name with several addresses gives each its own share of that time, in the
// resolver's order, so one that never answers does not keep the next from being tried. A server
// that accepts and then closes at once is a busy port (ser2net lets one client in and sends the
// next "Port already in use" before it hangs up; device servers do the same without the text). So
// the connection is reported opened only after it has stayed up for kSettle; a close, reset or
// error before that is an open failure, one after it is a lost line.
//
// Once open, each write() goes to the kernel before it returns (no Nagle delay), and a queue
// the far end never drains past kMaxQueued (Qt's buffer and the kernel's send queue together)
// gives the line up. A path that goes silent without a reset is given up within
// kDeadPathTimeout, whether frames flow (unacknowledged data) or not (keepalive probes).
// Input is read and dropped.
class TcpLine : public CommLine {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kConnectTimeout{3000};
  static constexpr std::chrono::milliseconds kSettle{250};
  static constexpr qint64 kMaxQueued = qint64{64} * 1024;
  // Unacknowledged data or unanswered keepalive probes for this long end the connection. With
  // the probes below, an idle line hears from the server at least every kKeepAliveIdle, and
  // data sent into a silent path is never older than this when it is given up: a silence is
  // reported within 10 s (an RFC 2217 question waits while probes are unanswered, so that it
  // does not restart the count).
  static constexpr std::chrono::milliseconds kDeadPathTimeout{5000};
  static constexpr std::chrono::seconds kKeepAliveIdle{2};
  static constexpr std::chrono::seconds kKeepAliveInterval{1};
  static constexpr int kKeepAliveProbes = 3;

  explicit TcpLine(const PortAddress& address, QObject* parent = nullptr);
  ~TcpLine() override;
  TcpLine(const TcpLine&) = delete;
  TcpLine& operator=(const TcpLine&) = delete;

  void open(int baudRate, const TCommLineSettings& settings) override;
  bool isOpen() const override;
  bool write(const std::uint8_t* bytes, std::size_t count) override;
  void setBaudRate(int rate) override;
  void close() override;
  QString description() const override;

  // The local port of the connection, 0 when there is none. For tests.
  quint16 localPort() const;
  // The connection's socket descriptor, -1 when there is none. For tests.
  qintptr socketDescriptor() const;

 protected:
  // Hooks for a protocol spoken on top of the bytes.
  // The connection has just been made (before it is reported opened).
  virtual void onConnected() {}
  // Data bytes as they go on the wire.
  virtual void encode(const std::uint8_t* bytes, std::size_t count, QByteArray& out);
  // Bytes from the server; the default drops them.
  virtual void onReceived(const std::uint8_t* bytes, std::size_t count);
  // The connection has just been let go (closed, lost or never opened).
  virtual void onReleased() {}

  // Hands protocol bytes to the socket at once, whether or not the line is reported open yet.
  // False when there is no connection or the queue is past kMaxQueued (the line is then lost).
  bool send(const QByteArray& bytes);
  bool connected() const;
  int baudRate() const { return baudRate_; }
  const TCommLineSettings& lineSettings() const { return settings_; }
  // Gives the line up (lost once it was reported open, else a failed open), saying why.
  void giveUp(const QString& reason);
  // True while keepalive probes have gone unanswered: the transport is already testing the
  // path, and data sent now would restart its count.
  bool probingThePath() const;
  // Emits notice(text) from the event loop, unless the line has been opened or closed again.
  void noticeLater(const QString& text);

 private:
  enum class State { Closed, Connecting, Settling, Open };

  void onLookedUp(const QHostInfo& info);
  void tryNextAddress();
  void onSocketConnected();
  void onSocketGone();
  void onReadyRead();
  void failOpen(const QString& reason);
  void loseLine(const QString& reason);
  void release();

  PortAddress address_;
  int baudRate_ = 9600;
  TCommLineSettings settings_;
  State state_ = State::Closed;
  std::unique_ptr<QTcpSocket> socket_;
  QTimer connectTimer_;
  QTimer attemptTimer_;
  QTimer settleTimer_;
  QList<QHostAddress> addresses_;
  qsizetype nextAddress_ = 0;
  int lookupId_ = -1;
  QByteArray wire_;
  // Why the last address tried did not answer, for the failure's reason.
  QString lastError_;
  unsigned generation_ = 0;
};
