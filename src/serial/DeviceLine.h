#pragma once

#include <termios.h>

#include <QByteArray>
#include <QString>
#include <chrono>

#include "serial/CommLine.h"
#include "serial/PortAddress.h"
#include "serial/TComm.h"

class QSocketNotifier;

// A terminal device on this machine, through one descriptor of our own: it alone holds the
// exclusive locks, sets the line, writes, reads and drops what the camera sends, notices a
// hang-up, and drains (the kernel's queue, then the transmitter itself) before it puts the
// earlier settings back.
//
// Why not QSerialPort: it cannot set input XON/XOFF apart from output XON/XOFF (IXOFF
// alone), its close restores the earlier settings at once and drops what it still holds, and
// it reports a full kernel buffer with the same error as a device that went away. Each of
// those needed a second descriptor beside it; a plain descriptor needs none.
//
// open() throws ECommsError (OpenFailed, NotATerminal) and leaves nothing open; it never emits
// opened() or openFailed(). See CommLine for the rest of the contract.
class DeviceLine : public CommLine {
  Q_OBJECT

 public:
  explicit DeviceLine(const PortAddress& address, QObject* parent = nullptr);
  ~DeviceLine() override;
  DeviceLine(const DeviceLine&) = delete;
  DeviceLine& operator=(const DeviceLine&) = delete;

  void open(int baudRate, const TCommLineSettings& settings) override;
  bool isOpen() const override;
  bool write(const std::uint8_t* bytes, std::size_t count) override;
  void setBaudRate(int rate) override;
  void close() override;
  // The canonical device path once opened (kept after a loss, for the report), else the path
  // as the port map names it.
  QString description() const override;
  bool network() const override { return false; }

  int handle() const { return fd_; }
  // Bytes written but not yet taken by the kernel.
  std::size_t queuedBytes() const { return static_cast<std::size_t>(queue_.size()); }
  // How long close() may wait for `bytes` to leave at the current rate.
  std::chrono::milliseconds drainBound(std::size_t bytes) const;

 private:
  bool applyLine(int rate);
  // Hands the queue to the kernel as far as it takes it; false when the line failed for good.
  bool flushQueue();
  void onWritable();
  void onReadable();
  enum class Drain { Done, TimedOut, Failed };
  // Waits, within drainBound(), for what was written to leave the transmitter; drops nothing.
  Drain drain();
  void retireNotifiers();
  void release();
  void markLost(const QString& reason);

  QString path_;
  QString device_;
  int fd_ = -1;
  termios earlier_{};
  TCommLineSettings settings_;
  int baudRate_ = 0;
  QByteArray queue_;
  // Children of the line, retired with deleteLater: a loss may be found inside their own signal.
  QSocketNotifier* readable_ = nullptr;
  QSocketNotifier* writable_ = nullptr;
};
