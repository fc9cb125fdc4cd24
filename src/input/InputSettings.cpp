/*
 * Reads single keys of an input group from Settings as plain text, and turns an unusable value
 * into one report line. settingText fetches and classifies the value. readFlagSetting and
 * readPadActionSetting parse it, and on a refusal append a refusedSetting sentence to `problems`
 * that names the default left in force. An absent key changes nothing and reports nothing.
 */
#include "input/InputSettings.h"

#include <QMetaType>
#include <QVariant>

#include "platform/Settings.h"

std::optional<SettingText> settingText(const Settings& settings, const QString& group,
                                       const QString& key) {
  const QVariant value = settings.value(group + QLatin1Char('/') + key);
  if (!value.isValid()) {
    return std::nullopt;
  }
  // A value with commas arrives as a list rather than a string. Joining it back lets the report
  // quote what was written, and plain=false makes both readers here refuse it.
  if (value.typeId() != QMetaType::QString) {
    return SettingText{value.toStringList().join(QStringLiteral(", ")), false};
  }
  return SettingText{value.toString().trimmed(), true};
}

QString refusedSetting(const Settings& settings, const QString& group, const QString& key,
                       const QString& text, const QString& wanted, const QString& fallback) {
  return QStringLiteral("%1 under [%2] in %3 is \"%4\", not %5: the default %6 is used")
      .arg(key, group, Settings::shownName(settings.fileOf(group + QLatin1Char('/') + key)), text,
           wanted, fallback);
}

void readFlagSetting(const Settings& settings, const QString& group, const QString& key, bool& flag,
                     QStringList& problems) {
  const auto value = settingText(settings, group, key);
  if (!value) {
    return;
  }
  // A list never reaches parseSwitch: it takes the refusal branch with `flag` unchanged, and the
  // report names that current value as the default.
  if (const auto on = value->plain ? parseSwitch(value->text) : std::nullopt) {
    flag = *on;
  } else {
    problems << refusedSetting(settings, group, key, value->text, QLatin1String(kSwitchWords),
                               flag ? QStringLiteral("yes") : QStringLiteral("no"));
  }
}

std::optional<PadAction> readPadActionSetting(const Settings& settings, const QString& group,
                                              const QString& key, const std::string& fallback,
                                              QStringList& problems) {
  const auto value = settingText(settings, group, key);
  if (!value) {
    return std::nullopt;
  }
  // A list or unknown words leave `action` empty. The caller then keeps its default, so absent and
  // refused keys look alike to it, and only `problems` tells them apart.
  const auto action = value->plain ? parsePadAction(value->text.toStdString()) : std::nullopt;
  if (!action) {
    const std::string_view words = kPadActionWords;
    problems << refusedSetting(
        settings, group, key, value->text,
        QString::fromLatin1(words.data(), static_cast<qsizetype>(words.size())),
        QString::fromStdString(fallback));
  }
  return action;
}
