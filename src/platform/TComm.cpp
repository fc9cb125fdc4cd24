#include "platform/TComm.h"

#include <QSerialPort>

TComm::TComm(QObject* parent) : QObject(parent) {}

TComm::~TComm() {
  Close();
}

void TComm::setPortResolver(PortResolver resolver) {
  resolver_ = std::move(resolver);
}

void TComm::setBaudRate(int rate) {
  if (rate == baudRate_) {
    return;
  }
  baudRate_ = rate;
  if (IsOpen()) {
    port_->setBaudRate(rate);
  }
}

void TComm::Open() {
  Close();
  const QString path = resolver_ ? resolver_(commName_) : commName_;
  if (path.isEmpty()) {
    throw ECommsError(comms_error::kOpenFailed);
  }
  auto port = std::make_unique<QSerialPort>();
  port->setPortName(path);
  if (!port->open(QIODevice::ReadWrite)) {
    throw ECommsError(comms_error::kOpenFailed);
  }
  port->setBaudRate(baudRate_);
  port->setDataBits(QSerialPort::Data8);
  port->setParity(QSerialPort::NoParity);
  port->setStopBits(QSerialPort::OneStop);
  port->setFlowControl(QSerialPort::NoFlowControl);
  // Nothing the camera sends is used: read it and let it go.
  connect(port.get(), &QSerialPort::readyRead, port.get(), [p = port.get()] { p->readAll(); });
  port_ = std::move(port);
}

void TComm::Close() {
  if (port_) {
    port_->close();
    port_.reset();
  }
}

bool TComm::IsOpen() const {
  return port_ && port_->isOpen();
}

bool TComm::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!IsOpen() || count == 0) {
    return false;
  }
  port_->write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(count));
  return true;
}

QString TComm::devicePath() const {
  return IsOpen() ? port_->portName() : QString();
}
