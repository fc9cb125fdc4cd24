/*
 * Picks the line for a port address: only device addresses get one, owned by the caller through
 * the returned pointer.
 */
#include "platform/CommLineFactory.h"

#include "platform/DeviceLine.h"

std::unique_ptr<CommLine> makeCommLine(const PortAddress& address, QObject* parent) {
  switch (address.kind) {
    case PortAddress::Kind::Device:
      return std::make_unique<DeviceLine>(address, parent);
    case PortAddress::Kind::Tcp:
    case PortAddress::Kind::Rfc2217:
      // No network line in this build yet.
    case PortAddress::Kind::Refused:
      break;
  }
  // Network and refused kinds fall through to here and surface as an open failure.
  throw ECommsError(CommsErrorKind::OpenFailed);
}
