#pragma once

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ECommsError.h"

class QSerialPort;

// The serial port component: one named port, written asynchronously, input discarded.
//
// Contract:
// - Open(): opens the device CommName resolves to, with the line settings below. Throws
//   ECommsError (messages in ECommsError.h) and leaves the port closed on failure. Opening an
//   open port closes it first.
// - Close(): releases the port; does nothing when it is not open. Never throws.
// - Write(bytes, count): when open and count > 0, copies the bytes, queues them for the line
//   and returns true at once; blocks leave whole and in the order written. Otherwise returns
//   false and drops them. Never throws.
// - setBaudRate(): stores the rate and, when open, reprograms the open port at once; the same
//   rate again does nothing.
// - setCommName(): stores the name for the next Open(); the open port is not touched.
// - portLost(): emitted once when an open port fails for good (device gone, errors that will
//   not clear). The port is closed before the signal, so later writes return false.
class TComm : public QObject {
  Q_OBJECT

 public:
  // Maps a port name ("COM1") to an absolute device path, or an empty string when the name is
  // not one the panel may open.
  using PortResolver = std::function<QString(const QString& commName)>;

  explicit TComm(QObject* parent = nullptr);
  ~TComm() override;

  void setPortResolver(PortResolver resolver);

  const QString& CommName() const { return commName_; }
  void setCommName(const QString& name) { commName_ = name; }
  int BaudRate() const { return baudRate_; }
  void setBaudRate(int rate);

  void Open();
  void Close();
  bool IsOpen() const;
  bool Write(const std::uint8_t* bytes, std::size_t count);

  // The device path of the open port, empty when closed.
  QString devicePath() const;

 signals:
  void portLost();

 private:
  QString commName_ = QStringLiteral("COM1");
  int baudRate_ = 9600;
  PortResolver resolver_;
  std::unique_ptr<QSerialPort> port_;
};
