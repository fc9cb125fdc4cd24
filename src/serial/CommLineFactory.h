#pragma once

#include <QObject>
#include <memory>

#include "serial/CommLine.h"
#include "serial/PortAddress.h"

// The line for an address: a device on this machine or a serial server on the network. Throws
// ECommsError(OpenFailed) for a refused address or a kind this build cannot reach.
std::unique_ptr<CommLine> makeCommLine(const PortAddress& address, QObject* parent);
