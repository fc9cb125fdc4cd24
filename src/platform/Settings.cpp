/*
 * Builds the layered settings reader and the paths it reads. standardFiles orders the user's file,
 * the system files and the files beside the binary, using the environment and the binary's folder.
 * The constructor opens one QSettings per path, in that order. Every lookup walks layers_ from the
 * front and stops at the first file holding the key, so an earlier file hides a later one key by
 * key. files_ and layers_ share indices, which fileOf and firstFileWithGroup rely on. parseSwitch
 * stands apart as the on/off word parser.
 */
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

namespace {

const QString kRelativePath = QStringLiteral("kelvarin/kelvarin.conf");

QString environmentPath(const char* name) {
  return qEnvironmentVariable(name);
}

}  // namespace

std::optional<bool> parseSwitch(const QString& text) {
  static const QStringList on{QStringLiteral("yes"), QStringLiteral("true"), QStringLiteral("on"),
                              QStringLiteral("1")};
  static const QStringList off{QStringLiteral("no"), QStringLiteral("false"), QStringLiteral("off"),
                               QStringLiteral("0")};
  // "  YES " becomes "yes", which is on; an empty or unknown word is in neither list and gives
  // nullopt.
  const QString lower = text.trimmed().toLower();
  if (on.contains(lower)) {
    return true;
  }
  if (off.contains(lower)) {
    return false;
  }
  return std::nullopt;
}

Settings::Settings(const QStringList& files) : files_(files) {
  for (const QString& file : files_) {
    // Each layer keeps the index of its path in files_, so a layer's position is both its priority
    // and the way back to its file name.
    layers_.push_back(std::make_unique<QSettings>(file, QSettings::IniFormat));
  }
}

Settings::~Settings() = default;
Settings::Settings(Settings&&) noexcept = default;
Settings& Settings::operator=(Settings&&) noexcept = default;

QString Settings::userFilePath() {
  QString home = environmentPath("XDG_CONFIG_HOME");
  // XDG: a relative value is invalid and must be ignored.
  if (home.isEmpty() || QDir::isRelativePath(home)) {
    home = QDir::homePath() + QStringLiteral("/.config");
  }
  return QDir::cleanPath(home + QLatin1Char('/') + kRelativePath);
}

QStringList Settings::systemFilePaths() {
  QString dirs = environmentPath("XDG_CONFIG_DIRS");
  if (dirs.isEmpty()) {
    dirs = QStringLiteral("/etc/xdg");
  }
  QStringList files;
  // "/a::rel:/a" keeps "/a" twice: the empty entry is skipped and the relative one dropped. The
  // removeDuplicates below then leaves one "/a", the first.
  for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    if (!QDir::isRelativePath(dir)) {
      files << QDir::cleanPath(dir + QLatin1Char('/') + kRelativePath);
    }
  }
  files.removeDuplicates();
  return files;
}

QStringList Settings::shippedFilePaths() {
  // Found relative to the binary so that a staged or relocated install still finds its own.
  if (QCoreApplication::instance() == nullptr) {
    return {};
  }
  const QString dir = QCoreApplication::applicationDirPath();
  return {dir + QStringLiteral("/kelvarin.conf"),
          QDir::cleanPath(dir + QStringLiteral("/../share/kelvarin/kelvarin.conf"))};
}

QStringList Settings::standardFiles() {
  QStringList files = QStringList{userFilePath()} + systemFilePaths() + shippedFilePaths();
  // removeDuplicates keeps the first occurrence, so a path that is both the user's file and a
  // system file keeps the user's priority.
  files.removeDuplicates();
  return files;
}

QString Settings::shownName(const QString& file) {
  const QString original = environmentPath("KELVARIN_CONF_COPY_OF");
  // Only the user's file path is renamed, and only when the variable holds an absolute path; every
  // other file keeps its own name.
  if (original.isEmpty() || QDir::isRelativePath(original) || file != userFilePath()) {
    return file;
  }
  return QDir::cleanPath(original);
}

Settings Settings::standard() {
  return Settings(standardFiles());
}

QVariant Settings::value(const QString& key) const {
  for (const auto& layer : layers_) {
    if (layer->contains(key)) {
      return layer->value(key);
    }
  }
  return {};
}

QString Settings::fileOf(const QString& key) const {
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    if (layers_[i]->contains(key)) {
      // The index is valid in files_ because the constructor made exactly one layer per file.
      return files_.at(static_cast<qsizetype>(i));
    }
  }
  return {};
}

bool Settings::contains(const QString& key) const {
  return value(key).isValid();
}

QStringList Settings::stringList(const QString& key) const {
  QStringList list = value(key).toStringList();
  // Empty entries, such as the one between the commas of "a,,b", compare equal to QString() and
  // are removed.
  list.removeAll(QString());
  return list;
}

QString Settings::firstFileWithGroup(const QString& group) const {
  for (std::size_t i = 0; i < layers_.size(); ++i) {
    // childGroups lists the groups of this one layer, so the first file naming the group wins, as
    // with keys.
    if (layers_[i]->childGroups().contains(group)) {
      return files_.at(static_cast<qsizetype>(i));
    }
  }
  return {};
}
