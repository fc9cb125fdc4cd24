#pragma once

#include "serial/TcpLine.h"
#include "serial/TelnetCodec.h"

// A serial line behind a telnet server with COM-PORT-CONTROL (RFC 2217): ser2net's
// "telnet(rfc2217)" accepter and most device servers. The line settings are set on the remote
// port as soon as the server agrees to the option, and setBaudRate() reprograms it. A server
// that refuses the option still carries the frames (as plain telnet data); its port then keeps
// the settings it has.
//
// Our own codec on QTcpSocket rather than libgensio: gensio brings its own event loop
// abstraction (its os-funcs), which would mean a second loop on a thread or a bridge into
// Qt's dispatcher, with its own resolver and timers beside Qt's, for what here is a few
// option answers and five commands, kept pure and tested byte for byte.
class Rfc2217Line : public TcpLine {
  Q_OBJECT

 public:
  explicit Rfc2217Line(const PortAddress& address, QObject* parent = nullptr);

  void setBaudRate(int rate) override;

 protected:
  void onConnected() override;
  void encode(const std::uint8_t* bytes, std::size_t count, QByteArray& out) override;
  void onReceived(const std::uint8_t* bytes, std::size_t count) override;

 private:
  bool sendBytes(const TelnetCodec::Bytes& bytes);

  TelnetCodec codec_;
  TelnetCodec::Bytes reply_;
};
