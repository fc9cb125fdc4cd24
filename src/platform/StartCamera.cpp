/*
 * Reads the [panel] options through Settings and keeps the last camera in a one-line state file
 * under the XDG state folder. readPanelOptions turns StartCamera and RememberCamera into
 * PanelOptions. For each refused value it adds one sentence naming the key and the file, with the
 * file named by Settings::shownName. lastCameraFile gives the state file's path, which
 * readLastCamera and writeLastCamera take. A refused value leaves that option at its default.
 */
#include "platform/StartCamera.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/Settings.h"

namespace {

// The file is one short line; anything much longer is not ours.
constexpr qint64 kMaxStateBytes = 64;

// The key's value as one plain text; empty when absent. A value with commas reads as a list.
std::optional<QString> plainValue(const Settings& settings, const QString& key) {
  const QVariant value = settings.value(key);
  if (!value.isValid()) {
    return std::nullopt;
  }
  // A list is joined with ", " so that the refused text shows the value roughly as written.
  return value.typeId() == QMetaType::QString ? value.toString().trimmed()
                                              : value.toStringList().join(QStringLiteral(", "));
}

QString refused(const Settings& settings, const QString& key, const QString& text,
                const QString& wanted, const QString& fallback) {
  return QStringLiteral("%1 under [panel] in %2 is \"%3\", not %4: %5")
      .arg(key.section(QLatin1Char('/'), 1), Settings::shownName(settings.fileOf(key)), text,
           wanted, fallback);
}

}  // namespace

PanelOptionsRead readPanelOptions(const Settings& settings) {
  PanelOptionsRead read;
  const QString start = QStringLiteral("panel/StartCamera");
  if (const auto text = plainValue(settings, start)) {
    read.options.startCamera = parseCameraKey(*text);
    // An unparsable value leaves startCamera empty, which is the designed start.
    if (!read.options.startCamera) {
      read.problems << refused(settings, start, *text,
                               QStringLiteral("COMn.ADDRESS with ADDRESS 1 to 255"),
                               QStringLiteral("the panel starts as designed"));
    }
  }
  const QString remember = QStringLiteral("panel/RememberCamera");
  if (const auto text = plainValue(settings, remember)) {
    const auto on = parseSwitch(*text);
    // A word outside both lists leaves rememberCamera false and is reported.
    read.options.rememberCamera = on.value_or(false);
    if (!on) {
      read.problems << refused(settings, remember, *text, QLatin1String(kSwitchWords),
                               QStringLiteral("the default no is used"));
    }
  }
  return read;
}

QString lastCameraFile() {
  QString home = qEnvironmentVariable("XDG_STATE_HOME");
  // XDG: a relative value is invalid and must be ignored.
  if (home.isEmpty() || QDir::isRelativePath(home)) {
    home = QDir::homePath() + QStringLiteral("/.local/state");
  }
  return QDir::cleanPath(home + QStringLiteral("/kelvarin/last-camera"));
}

std::optional<CameraKey> readLastCamera(const QString& path) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    return std::nullopt;
  }
  // One byte past the cap is asked for. If 65 bytes arrive, the file is too long and is refused,
  // rather than parsed from a truncated prefix.
  const QByteArray bytes = file.read(kMaxStateBytes + 1);
  if (bytes.size() > kMaxStateBytes) {
    return std::nullopt;
  }
  return parseCameraKey(QString::fromLatin1(bytes));
}

std::optional<QString> writeLastCamera(const QString& path, const CameraKey& camera) {
  if (path.isEmpty()) {
    return QStringLiteral("no state file is named");
  }
  const QString folder = QFileInfo(path).path();
  // mkpath also makes missing parent folders and succeeds when the folder already exists.
  if (!QDir().mkpath(folder)) {
    return QStringLiteral("cannot make the folder %1").arg(folder);
  }
  QSaveFile file(path);
  const QByteArray bytes = camera.text().toLatin1() + '\n';
  // QSaveFile writes to a temporary file that commit moves over the path. A failed open, a short
  // write or a failed commit leaves the old file as it was, and the error text is returned.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
  }
  return std::nullopt;
}
