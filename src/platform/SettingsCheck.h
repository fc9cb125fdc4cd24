#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Finds what the panel does not read in its settings files (a misspelled group or key, a port
// the list does not offer), so that a typing error is reported instead of silently ignored,
// and puts every settings report of the start into one box. Nothing found is ever fatal.

// A group the panel reads and the keys it knows in it.
struct KnownGroup {
  QString name;
  QStringList keys;
  // Said of any other key of the group, after the key; empty for the plain wording.
  QString otherKeys;
};

// One line of a settings file the panel does not read.
struct UnknownSetting {
  QString file;        // as it was read
  int line = 0;        // from 1
  QString group;       // as written; empty before the first group
  QString key;         // empty when the line is the group's own header
  QString suggestion;  // a known name that differs only a little, or empty
  QString note;        // why it is not read, when more can be said; or empty

  // "FILE line N: ..." with the file as a message names it (Settings::shownName).
  QString describe() const;
  friend bool operator==(const UnknownSetting&, const UnknownSetting&) = default;
};

// The unknown groups and keys of each file, in file and line order. A key under an unknown
// group is not listed again: the group's line says it is all ignored. Files that are missing
// or cannot be read are skipped. Comments (from a ";"), empty lines and continuation lines of
// a value ending in a backslash are not keys; a line starting "#" is, as the reader takes it.
std::vector<UnknownSetting> findUnknownSettings(const QStringList& files,
                                                const std::vector<KnownGroup>& known);

// The start's settings reports as one text: each refused value (a sentence), then the unknown
// settings under one heading. Empty when there is nothing to say.
QString settingsReport(const QStringList& refusedValues,
                       const std::vector<UnknownSetting>& unknown);

// The same report, a line each on standard error, then in one error box.
void showSettingsReport(const QStringList& refusedValues,
                        const std::vector<UnknownSetting>& unknown);
