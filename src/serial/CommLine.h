#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "serial/ECommsError.h"

struct TCommLineSettings;

// One kind of line behind TComm: a device on this machine, a raw TCP connection to a serial
// server, or a telnet session with COM-PORT-CONTROL on top of one. Each line owns its transport
// outright (one descriptor or one socket) and lives on the GUI thread; nothing here blocks it
// beyond the bounded drain in close().
//
// Contract:
// - open(): starts opening with the rate and line settings. A device finishes before it
//   returns: it throws ECommsError, or isOpen() is true and opened() is not emitted. A network
//   line returns at once and later, from the event loop (never inside open()), emits exactly
//   one of opened() or openFailed().
// - write(): when open and count > 0, copies the bytes, hands them to the transport at once
//   and returns true; blocks leave whole and in order. Otherwise false, bytes dropped. Never
//   throws, never blocks.
// - setBaudRate(): reprograms the open line where the transport can carry it (a device, an
//   RFC 2217 server); a raw TCP line only stores it.
// - close(): whatever was written leaves first: what the line still holds goes to the
//   transport, then the transport's own queue is drained, for at most the queued bytes' wire
//   time at the current rate plus kDrainSlack. Only then are the earlier line settings put
//   back and the transport released. Never throws; does nothing when not open.
// - lost(): emitted once, from the event loop, when an open line fails for good. The line is
//   already released (nothing drains), isOpen() is false.
// - failureReason(): why the last open failed or the line was lost, in a few words (the
//   system's own reason where it gave one), for the report's details; empty when none did.
// - heldStops(): stop frames write() took but the line has not sent (a server that suspended
//   the flow), and after a loss those it never sent: still owed to the cameras they are for.
// - setBaudRate() on an open line: what was written before it leaves at the old rate first.
// - received(): from the event loop, the bytes the far end sent, in order, once each, as the
//   line reads them (an RFC 2217 line after its telnet decoding: commands stripped, 255 undoubled).
//   Only while setListening(true); otherwise what arrives is read and dropped as it always was.
// - notice(): from the event loop, when the far end answered something the operator should
//   know (a rate other than the one asked for, a refused option), as one sentence naming the
//   line. Each is given once; the line goes on carrying frames.
class CommLine : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDrainSlack{100};

  using QObject::QObject;
  ~CommLine() override = default;

  virtual void open(int baudRate, const TCommLineSettings& settings) = 0;
  virtual bool isOpen() const = 0;
  virtual bool write(const std::uint8_t* bytes, std::size_t count) = 0;
  virtual void setBaudRate(int rate) = 0;
  virtual void close() = 0;
  virtual std::vector<std::vector<std::uint8_t>> heldStops() const { return {}; }
  const QString& failureReason() const { return failureReason_; }

  // The device's canonical path or the server's address: for the trace and for reports.
  virtual QString description() const = 0;
  // Whether the line reaches its cameras over a network (a wider answer window).
  virtual bool network() const { return true; }

  // Whether received() is wanted; without it input costs nothing more than its read.
  void setListening(bool listening) { listening_ = listening; }
  bool listening() const { return listening_; }

 signals:
  void opened();
  void openFailed(CommsErrorKind kind, const QString& message);
  void lost();
  void notice(const QString& text);
  void received(const QByteArray& bytes);

 protected:
  void setFailureReason(const QString& reason) { failureReason_ = reason; }
  // Hands input on when it is wanted.
  void handOn(const std::uint8_t* bytes, std::size_t count) {
    if (listening_ && count > 0) {
      emit received(
          QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count)));
    }
  }

 private:
  QString failureReason_;
  bool listening_ = false;
};
