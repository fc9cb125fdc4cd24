#include "serial/PortAddress.h"

#include <QDir>
#include <QHostAddress>
#include <QStringList>
#include <algorithm>
#include <cctype>

namespace {

// RFC 1123 host names: labels of letters, digits and inner hyphens, dot-separated.
bool isHostName(const QString& host) {
  if (host.isEmpty() || host.size() > 253) {
    return false;
  }
  for (const QString& label : host.split(QLatin1Char('.'))) {
    if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
        label.endsWith(QLatin1Char('-'))) {
      return false;
    }
    for (const QChar c : label) {
      if (c.unicode() > 0x7F || !(c.isLetterOrNumber() || c == QLatin1Char('-'))) {
        return false;
      }
    }
  }
  return true;
}

bool isDigits(const QString& text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
  });
}

// A name ending in a number is no host name (no top-level domain is numeric): it must be a
// dotted-quad IPv4 address, or the resolver would read "127.1" or "127.0.0.999" its own way.
bool isHost(const QString& host) {
  if (!isHostName(host)) {
    return false;
  }
  const QStringList labels = host.split(QLatin1Char('.'));
  if (!isDigits(labels.last())) {
    return true;
  }
  // A leading zero is refused: the resolver reads "010" as octal 8, not as the ten it looks like.
  return labels.size() == 4 && std::all_of(labels.begin(), labels.end(), [](const QString& l) {
           return isDigits(l) && l.size() <= 3 && l.toInt() <= 255 &&
                  (l.size() == 1 || l.front() != QLatin1Char('0'));
         });
}

bool parsePort(const QString& text, std::uint16_t& port) {
  if (text.size() > 5 || !isDigits(text)) {
    return false;
  }
  const int value = text.toInt();
  if (value < 1 || value > 65535) {
    return false;
  }
  port = static_cast<std::uint16_t>(value);
  return true;
}

// "HOST:PORT" with HOST a name, an IPv4 address or "[IPv6]".
bool parseHostPort(const QString& rest, PortAddress& address) {
  QString host;
  QString port;
  if (rest.startsWith(QLatin1Char('['))) {
    const qsizetype close = rest.indexOf(QLatin1Char(']'));
    if (close < 0 || close + 1 >= rest.size() || rest.at(close + 1) != QLatin1Char(':')) {
      return false;
    }
    host = rest.mid(1, close - 1);
    port = rest.mid(close + 2);
    // Only the characters of an IPv6 address (no scope id): the address parser alone lets a
    // NUL through.
    const bool ipv6Characters = std::all_of(host.begin(), host.end(), [](QChar c) {
      return c.unicode() < 0x80 &&
             (std::isxdigit(c.unicode()) != 0 || c == QLatin1Char(':') || c == QLatin1Char('.'));
    });
    QHostAddress ip;
    if (!ipv6Characters || !ip.setAddress(host) || ip.protocol() != QAbstractSocket::IPv6Protocol) {
      return false;
    }
  } else {
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || rest.indexOf(QLatin1Char(':')) != colon) {
      return false;
    }
    host = rest.left(colon);
    port = rest.mid(colon + 1);
    if (!isHost(host)) {
      return false;
    }
  }
  if (!parsePort(port, address.port)) {
    return false;
  }
  address.host = host;
  return true;
}

}  // namespace

PortAddress PortAddress::parse(const QString& value) {
  PortAddress address;
  static const QString kTcp = QStringLiteral("tcp://");
  static const QString kRfc2217 = QStringLiteral("rfc2217://");
  if (value.startsWith(kTcp)) {
    if (parseHostPort(value.mid(kTcp.size()), address)) {
      address.kind = Kind::Tcp;
    }
    return address;
  }
  if (value.startsWith(kRfc2217)) {
    if (parseHostPort(value.mid(kRfc2217.size()), address)) {
      address.kind = Kind::Rfc2217;
    }
    return address;
  }
  // A relative path would depend on the folder the panel happens to start in.
  // Only a path from the root: Qt takes ":..." for a resource path, and a NUL would end the
  // path early when it is handed to the system.
  if (!value.startsWith(QLatin1Char('/')) || value.contains(QLatin1String("://")) ||
      value.contains(QChar(u'\0'))) {
    return address;
  }
  address.kind = Kind::Device;
  address.path = QDir::cleanPath(value);
  return address;
}

QString PortAddress::toString() const {
  const QString hostPart =
      host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  switch (kind) {
    case Kind::Device:
      return path;
    case Kind::Tcp:
      return QStringLiteral("tcp://%1:%2").arg(hostPart).arg(port);
    case Kind::Rfc2217:
      return QStringLiteral("rfc2217://%1:%2").arg(hostPart).arg(port);
    case Kind::Refused:
      break;
  }
  return {};
}
