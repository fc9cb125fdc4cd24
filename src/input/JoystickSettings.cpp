/*
 * Reads the [joystick] group into JoystickOptions. It starts from the options' defaults and
 * overwrites a field only when its key holds an acceptable value. Each reader fetches its key,
 * uses plainText to reject list-shaped values and parses the text. On failure it appends a refused
 * sentence to the shared problems list, naming the value kept. readJoystickOptions calls the
 * readers in a fixed order, so reports appear as Enabled, DeadZone, InvertPan, InvertTilt, then
 * the controller keys in kPadControls' order.
 */
#include "input/JoystickSettings.h"

#include <QMetaType>
#include <QVariant>

#include "platform/Settings.h"

namespace {

// The trailing slash makes kGroup + key a settings path such as "joystick/Enabled".
const QString kGroup = QStringLiteral("joystick/");

// A value with a comma reads as a list; only a plain text can be one of ours.
bool plainText(const QVariant& value, QString& text) {
  // `text` is filled on both paths so that a refusal can quote the value.
  if (value.typeId() != QMetaType::QString) {
    text = value.toStringList().join(QStringLiteral(", "));
    return false;
  }
  text = value.toString().trimmed();
  return true;
}

QString refused(const Settings& settings, const QString& key, const QString& text,
                const QString& wanted, const QString& fallback) {
  return QStringLiteral("%1 under [joystick] in %2 is \"%3\", not %4: the default %5 is used")
      .arg(key, Settings::shownName(settings.fileOf(kGroup + key)), text, wanted, fallback);
}

// Only true, false, 1 and 0, in any case, are accepted; "yes" or "on" is refused and `flag` keeps
// its value.
void readFlag(const Settings& settings, const QString& key, bool& flag, QStringList& problems) {
  const QVariant value = settings.value(kGroup + key);
  if (!value.isValid()) {
    return;
  }
  QString text;
  const bool plain = plainText(value, text);
  const QString lower = text.toLower();
  if (plain && (lower == QLatin1String("true") || lower == QLatin1String("1"))) {
    flag = true;
  } else if (plain && (lower == QLatin1String("false") || lower == QLatin1String("0"))) {
    flag = false;
  } else {
    problems << refused(settings, key, text, QStringLiteral("true or false"),
                        flag ? QStringLiteral("true") : QStringLiteral("false"));
  }
}

void readDeadZone(const Settings& settings, double& deadZone, QStringList& problems) {
  const QString key = QStringLiteral("DeadZone");
  const QVariant value = settings.value(kGroup + key);
  if (!value.isValid()) {
    return;
  }
  QString text;
  bool number = plainText(value, text);
  const double parsed = number ? text.toDouble(&number) : 0.0;
  // Written so that NaN fails too.
  if (number && parsed >= 0.0 && parsed < 1.0) {
    deadZone = parsed;
  } else {
    problems << refused(settings, key, text, QStringLiteral("a fraction from 0 to below 1"),
                        QString::number(deadZone));
  }
}

void readButton(const Settings& settings, const PadControlRow& row, PadMap& map,
                QStringList& problems) {
  // The table's key is a string_view, so its length is passed rather than relying on a terminating
  // null.
  const QString key = QString::fromLatin1(row.key.data(), static_cast<qsizetype>(row.key.size()));
  const QVariant value = settings.value(kGroup + key);
  if (!value.isValid()) {
    return;
  }
  QString text;
  const bool plain = plainText(value, text);
  const auto action = plain ? parsePadAction(text.toStdString()) : std::nullopt;
  if (action) {
    map.assign(row.button, *action);
  } else {
    const std::string_view words = kPadActionWords;
    problems << refused(settings, key, text,
                        QString::fromLatin1(words.data(), static_cast<qsizetype>(words.size())),
                        QString::fromStdString(padActionText(map[row.button])));
  }
}

}  // namespace

JoystickOptionsRead readJoystickOptions(const Settings& settings) {
  JoystickOptionsRead read;
  JoystickOptions& o = read.options;
  // Every field already holds its default, which is both what stays after a refusal and what the
  // report names.
  readFlag(settings, QStringLiteral("Enabled"), o.enabled, read.problems);
  readDeadZone(settings, o.stick.deadZone, read.problems);
  readFlag(settings, QStringLiteral("InvertPan"), o.stick.invertPan, read.problems);
  readFlag(settings, QStringLiteral("InvertTilt"), o.stick.invertTilt, read.problems);
  for (const PadControlRow& row : kPadControls) {
    readButton(settings, row, o.buttons, read.problems);
  }
  return read;
}
