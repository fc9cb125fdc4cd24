#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

class QSettings;

// A switch's value in any file of the panel's: yes, true, on, 1 for on and no, false, off, 0
// for off, any case, blanks around dropped; nothing for anything else. Documented as yes/no.
std::optional<bool> parseSwitch(const QString& text);
inline constexpr const char* kSwitchWords = "yes or no";

// The panel's settings: INI files read key by key, the first file that holds a key winning.
// The standard order is the user's file ($XDG_CONFIG_HOME/kelvarin/kelvarin.conf), then each
// system file ($XDG_CONFIG_DIRS/kelvarin/kelvarin.conf), then the shipped default. The login
// is read otherwise, as one group from one file (see LoginFiles). The panel never writes any
// of them.
class Settings {
 public:
  // Files from the highest priority to the lowest; missing files are simply empty.
  explicit Settings(const QStringList& files);
  ~Settings();
  Settings(Settings&&) noexcept;
  Settings& operator=(Settings&&) noexcept;

  // The standard order for this process, read from the environment at the moment of the call.
  static Settings standard();
  static QString userFilePath();
  // $XDG_CONFIG_DIRS/kelvarin/kelvarin.conf for each absolute entry, in order.
  static QStringList systemFilePaths();
  // The shipped default: beside the binary in the build tree, under ../share once installed.
  static QStringList shippedFilePaths();
  // The user's file, the system files, the shipped default.
  static QStringList standardFiles();
  // The name a message gives a settings file. A run that hands the panel a copy of the user's
  // file (scripts/run, which moves COM1 in it) names the original in KELVARIN_CONF_COPY_OF, so
  // that the messages name the file the user edits; every other file is named as it is.
  static QString shownName(const QString& file);

  // "group/key"; an invalid QVariant when no file holds the key.
  QVariant value(const QString& key) const;
  bool contains(const QString& key) const;
  // The file the key's value is read from; empty when no file holds it.
  QString fileOf(const QString& key) const;
  // A list value: QSettings splits "a, b" at commas. Empty entries are dropped.
  QStringList stringList(const QString& key) const;
  // The first file that holds a key of the group, or an empty text when none does.
  QString firstFileWithGroup(const QString& group) const;

  const QStringList& files() const { return files_; }

 private:
  QStringList files_;
  std::vector<std::unique_ptr<QSettings>> layers_;
};
