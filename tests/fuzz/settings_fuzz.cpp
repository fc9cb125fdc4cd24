// The settings as an attacker could write them: arbitrary bytes as the user's INI file, read
// through the same layers and credential loading as the panel. Nothing here may crash or hang,
// and a hash that reaches "usable" must be a bounded argon2id string. The verifier is never
// called: fuzzed hashes only meet the well-formedness check.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/Credentials.h"
#include "platform/Settings.h"
#include "platform/SettingsCheck.h"
#include "serial/PortMap.h"

namespace {

QString scratchFile() {
  static const QString path =
      QDir::tempPath() + QStringLiteral("/kelvarin-settings-fuzz-%1.conf").arg(::getpid());
  return path;
}

// An independent reading of the cost a usable hash declares.
void checkBounded(const QString& hash) {
  static const QRegularExpression shape(QStringLiteral(
      "^\\$argon2id\\$v=19\\$m=([0-9]+),t=([0-9]+),p=1\\$[A-Za-z0-9+/]+\\$[A-Za-z0-9+/]+$"));
  const auto match = shape.match(hash);
  if (!match.hasMatch()) {
    std::abort();
  }
  const qulonglong memory = match.captured(1).toULongLong();
  const qulonglong passes = match.captured(2).toULongLong();
  if (memory == 0 || memory > LoginCredentials::kMaxMemoryKiB || passes == 0 ||
      passes > LoginCredentials::kMaxPasses) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    QFile file(scratchFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      return 0;
    }
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  // Whatever the file holds, the report of what the panel does not know names lines of it.
  const std::vector<KnownGroup> known{
      {QStringLiteral("ports"), {QStringLiteral("COM1"), QStringLiteral("COM2")}, {}},
      {QStringLiteral("safety"), {QStringLiteral("MaxMoveSeconds")}, {}}};
  for (const UnknownSetting& unknown : findUnknownSettings({scratchFile()}, known)) {
    if (unknown.line < 1 || static_cast<std::size_t>(unknown.line) > size + 1 ||
        unknown.describe().isEmpty()) {
      std::abort();
    }
  }
  const Settings settings({scratchFile()});
  const LoginCredentials credentials = LoginCredentials::load(settings);
  if (credentials.usable()) {
    QString hash = settings.value(QStringLiteral("login/LoginPassword")).toString();
    if (hash.isEmpty()) {
      // An unquoted hash is read as a list; the loader joins it back at the commas.
      hash = settings.value(QStringLiteral("login/LoginPassword")).toStringList().join(u',');
    }
    checkBounded(hash);
  }
  // The port map hands TComm an absolute path or nothing, whatever the file says.
  const PortMap ports(Settings({scratchFile()}));
  for (const char* name : {"COM1", "COM2", "COM6", "COM7", "com1", "COM01", ""}) {
    const QString path = ports.devicePath(QString::fromLatin1(name));
    if (!path.isEmpty() && !QDir::isAbsolutePath(path)) {
      std::abort();
    }
  }
  return 0;
}
