#include "serial/Rfc2217Line.h"

Rfc2217Line::Rfc2217Line(const PortAddress& address, QObject* parent) : TcpLine(address, parent) {}

bool Rfc2217Line::sendBytes(const TelnetCodec::Bytes& bytes) {
  return send(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<qsizetype>(bytes.size())));
}

void Rfc2217Line::onConnected() {
  codec_ = TelnetCodec{};
  sendBytes(codec_.start());
}

void Rfc2217Line::encode(const std::uint8_t* bytes, std::size_t count, QByteArray& out) {
  reply_.clear();
  TelnetCodec::appendData(reply_, bytes, count);
  out.append(reinterpret_cast<const char*>(reply_.data()), static_cast<qsizetype>(reply_.size()));
}

void Rfc2217Line::onReceived(const std::uint8_t* bytes, std::size_t count) {
  reply_.clear();
  codec_.receive(bytes, count, reply_);
  if (codec_.takeComPortAgreed()) {
    const TelnetCodec::Bytes settings =
        TelnetCodec::lineSettings(static_cast<std::uint32_t>(baudRate()), lineSettings());
    reply_.insert(reply_.end(), settings.begin(), settings.end());
  }
  sendBytes(reply_);
}

void Rfc2217Line::setBaudRate(int rate) {
  if (rate <= 0 || rate == baudRate()) {
    return;
  }
  TcpLine::setBaudRate(rate);
  if (connected() && codec_.comPortAgreed()) {
    sendBytes(TelnetCodec::setBaudRate(static_cast<std::uint32_t>(rate)));
  }
}
