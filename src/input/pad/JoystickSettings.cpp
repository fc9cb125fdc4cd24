/*
 * Reads the [joystick] group into JoystickOptions, whose fields start at their defaults: the
 * Enabled, InvertPan and InvertTilt flags, the stick's dead zone, and an action for each row of
 * kPadControls under its key name. A refused value adds a sentence to problems and the default
 * stays in its place.
 */
#include "input/pad/JoystickSettings.h"

#include "input/InputSettings.h"
#include "platform/Settings.h"

namespace {

const QString kGroup = QStringLiteral("joystick");

// A missing DeadZone leaves the default untouched; only plain text is parsed, and it counts only
// as a double from 0 up to below 1, so 0.15 is taken while 1, -0.1 or a word is refused, naming
// the value kept.
void readDeadZone(const Settings& settings, double& deadZone, QStringList& problems) {
  const QString key = QStringLiteral("DeadZone");
  const auto value = settingText(settings, kGroup, key);
  if (!value) {
    return;
  }
  bool number = value->plain;
  const double parsed = number ? value->text.toDouble(&number) : 0.0;
  // Written so that NaN fails too.
  if (number && parsed >= 0.0 && parsed < 1.0) {
    deadZone = parsed;
  } else {
    problems << refusedSetting(settings, kGroup, key, value->text,
                               QStringLiteral("a fraction from 0 to below 1"),
                               QString::number(deadZone));
  }
}

}  // namespace

JoystickOptionsRead readJoystickOptions(const Settings& settings) {
  JoystickOptionsRead read;
  JoystickOptions& o = read.options;
  readFlagSetting(settings, kGroup, QStringLiteral("Enabled"), o.enabled, read.problems);
  readDeadZone(settings, o.stick.deadZone, read.problems);
  readFlagSetting(settings, kGroup, QStringLiteral("InvertPan"), o.stick.invertPan, read.problems);
  readFlagSetting(settings, kGroup, QStringLiteral("InvertTilt"), o.stick.invertTilt,
                  read.problems);
  for (const PadControlRow& row : kPadControls) {
    const QString key = QString::fromLatin1(row.key.data(), static_cast<qsizetype>(row.key.size()));
    if (const auto action = readPadActionSetting(
            settings, kGroup, key, padActionText(o.buttons[row.button]), read.problems)) {
      o.buttons.assign(row.button, *action);
    }
  }
  return read;
}
