#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "input/PadAction.h"

class Settings;

// How the groups of the inputs ([joystick], [keyboard]) read their values: one plain text per
// key, and a refused value reported in one shape, naming the key, the group and the file.

// The key's value in `group`, trimmed; empty when no file holds it. `plain` is false for a
// value with commas, which reads as a list and is no value of ours (the text joins it back).
struct SettingText {
  QString text;
  bool plain = true;
};
std::optional<SettingText> settingText(const Settings& settings, const QString& group,
                                       const QString& key);

// "KEY under [GROUP] in FILE is "TEXT", not WANTED: the default FALLBACK is used"
QString refusedSetting(const Settings& settings, const QString& group, const QString& key,
                       const QString& text, const QString& wanted, const QString& fallback);

// A switch in parseSwitch's words (yes/no, true/false, on/off, 1/0, any case); `flag` keeps its
// value when the key is absent or refused.
void readFlagSetting(const Settings& settings, const QString& group, const QString& key, bool& flag,
                     QStringList& problems);

// An action in parsePadAction's words; empty when the key is absent or refused, `fallback`
// naming the default a report says is used.
std::optional<PadAction> readPadActionSetting(const Settings& settings, const QString& group,
                                              const QString& key, const std::string& fallback,
                                              QStringList& problems);
