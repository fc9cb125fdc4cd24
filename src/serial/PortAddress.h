#pragma once

#include <QString>
#include <cstdint>

// Where a [ports] value leads: a device on this machine, or a serial server on the network.
//   /dev/ttyUSB0              a device path (absolute; symlinks are followed when opened)
//   tcp://HOST:PORT           raw TCP: the bytes go as they are (device servers, ser2net "tcp")
//   rfc2217://HOST:PORT       telnet with COM-PORT-CONTROL, which also carries the line settings
// HOST is a name, an IPv4 address or [IPv6]; PORT is 1..65535. Anything else is refused.
struct PortAddress {
  enum class Kind { Refused, Device, Tcp, Rfc2217 };

  Kind kind = Kind::Refused;
  QString path;  // Device: cleaned absolute path
  QString host;  // Tcp, Rfc2217: without brackets
  std::uint16_t port = 0;

  bool refused() const { return kind == Kind::Refused; }
  bool isNetwork() const { return kind == Kind::Tcp || kind == Kind::Rfc2217; }
  // The address as a [ports] value would name it, for traces and reports.
  QString toString() const;

  static PortAddress parse(const QString& value);
};
