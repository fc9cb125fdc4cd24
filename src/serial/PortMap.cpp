#include "serial/PortMap.h"

#include "serial/PortAddress.h"

namespace {

constexpr int kPortCount = 6;

}  // namespace

PortMap::PortMap(Settings settings)
    : settings_(std::make_shared<const Settings>(std::move(settings))) {}

int PortMap::portNumber(const QString& commName) {
  if (commName.size() != 4 || !commName.startsWith(QLatin1String("COM"))) {
    return 0;
  }
  const int digit = commName.at(3).unicode() - u'0';
  return digit >= 1 && digit <= kPortCount ? digit : 0;
}

QString PortMap::devicePath(const QString& commName) const {
  const int number = portNumber(commName);
  if (number == 0) {
    return {};
  }
  const QString configured = settings_->value(QStringLiteral("ports/") + commName).toString();
  if (configured.isEmpty()) {
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
  }
  // A network address passes through for TComm to parse again; a relative path would depend
  // on the directory the panel happens to start in and is refused with everything else.
  const PortAddress address = PortAddress::parse(configured);
  return address.kind == PortAddress::Kind::Device ? address.path : address.toString();
}

QString PortMap::entry(const QString& commName) const {
  return portNumber(commName) == 0
             ? QString()
             : settings_->value(QStringLiteral("ports/") + commName).toString();
}

TComm::PortResolver PortMap::resolver() const {
  return [map = *this](const QString& commName) { return map.devicePath(commName); };
}
