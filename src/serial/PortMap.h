#pragma once

#include <QString>
#include <memory>

#include "platform/Settings.h"
#include "serial/TComm.h"

// Port names to where they lead. "COM1".."COM6" (exactly so) map through the [ports] group of
// the settings (key COMn) to an absolute device path or a network address (tcp://HOST:PORT,
// rfc2217://HOST:PORT; see PortAddress); a name with no entry, or an empty entry, maps to
// /dev/ttyS(n-1). Any other name, and an entry PortAddress refuses, maps to nothing, which
// TComm reports as "Error opening serial port". Symlinks are followed by TComm itself, so the
// map may name /dev/serial/by-id/... entries.
class PortMap {
 public:
  explicit PortMap(Settings settings);

  // The cleaned device path or the address as PortAddress writes it; empty when refused.
  QString devicePath(const QString& commName) const;

  // The [ports] entry as written (empty when there is none): a refused one is named so in
  // reports.
  QString entry(const QString& commName) const;

  // A resolver for TComm that keeps these settings alive.
  TComm::PortResolver resolver() const;

  // 1..6 for "COM1".."COM6", 0 for anything else.
  static int portNumber(const QString& commName);

 private:
  std::shared_ptr<const Settings> settings_;
};
