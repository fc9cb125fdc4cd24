/*
 * Builds the CommLine for an address by its kind. A Refused address, or any kind the switch does
 * not name, falls through to the throw.
 */
#include "serial/CommLineFactory.h"

#include "serial/DeviceLine.h"
#include "serial/Rfc2217Line.h"
#include "serial/TcpLine.h"

std::unique_ptr<CommLine> makeCommLine(const PortAddress& address, QObject* parent) {
  switch (address.kind) {
    case PortAddress::Kind::Device:
      return std::make_unique<DeviceLine>(address, parent);
    case PortAddress::Kind::Tcp:
      return std::make_unique<TcpLine>(address, parent);
    case PortAddress::Kind::Rfc2217:
      return std::make_unique<Rfc2217Line>(address, parent);
    case PortAddress::Kind::Refused:
      break;
  }
  throw ECommsError(CommsErrorKind::OpenFailed);
}
