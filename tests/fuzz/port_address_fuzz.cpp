// [ports] values as anyone could write them. Nothing may crash; what is accepted must be well
// formed and read back the same when written out again.
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "serial/PortAddress.h"

namespace {

void check(bool holds) {
  if (!holds) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString value =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const PortAddress a = PortAddress::parse(value);
  switch (a.kind) {
    case PortAddress::Kind::Refused:
      check(a.toString().isEmpty() && !a.isNetwork());
      break;
    case PortAddress::Kind::Device:
      check(a.path.startsWith(QLatin1Char('/')) && !a.path.contains(QChar(u'\0')));
      check(a.toString() == a.path);
      break;
    case PortAddress::Kind::Tcp:
    case PortAddress::Kind::Rfc2217: {
      check(a.port >= 1 && !a.host.isEmpty() && a.host.size() <= 253);
      for (const QChar c : a.host) {
        check(c.unicode() > 0x20 && c.unicode() < 0x7F && c != QLatin1Char('/') &&
              c != QLatin1Char('@') && c != QLatin1Char('%') && c != QLatin1Char('['));
      }
      const PortAddress again = PortAddress::parse(a.toString());
      check(again.kind == a.kind && again.host == a.host && again.port == a.port);
      break;
    }
  }
  return 0;
}
