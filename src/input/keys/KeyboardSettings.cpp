/*
 * Reads the [keyboard] group of the settings into KeyboardOptions, which start at their defaults,
 * gathering one problem sentence for each value refused. Enabled is read as a flag; then each row
 * of kKeys is looked up under its name and, when an action comes back, bound as a Pad action with
 * no direction, so a key with no usable value keeps its default binding.
 */
#include "input/keys/KeyboardSettings.h"

#include "input/InputSettings.h"
#include "platform/Settings.h"

namespace {

const QString kGroup = QStringLiteral("keyboard");

}  // namespace

KeyboardOptionsRead readKeyboardOptions(const Settings& settings) {
  KeyboardOptionsRead read;
  KeyboardOptions& o = read.options;
  readFlagSetting(settings, kGroup, QStringLiteral("Enabled"), o.enabled, read.problems);
  for (const KeyRow& row : kKeys) {
    const QString key =
        QString::fromLatin1(row.name.data(), static_cast<qsizetype>(row.name.size()));
    // F2 opens the Cameras window; a binding would take it from the panel's own shortcut.
    if (row.key == KeyName::F2) {
      const QString path = kGroup + QLatin1Char('/') + key;
      // Any value at all under F2, readable or not, is reported and then skipped.
      if (settings.value(path).isValid()) {
        read.problems << QStringLiteral(
                             "F2 under [keyboard] in %1 is not taken: F2 opens the Cameras window")
                             .arg(Settings::shownName(settings.fileOf(path)));
      }
      continue;
    }
    // The key's current binding, as text, is passed along as the default for this key.
    if (const auto action = readPadActionSetting(settings, kGroup, key,
                                                 keyActionText(o.keys[row.key]), read.problems)) {
      o.keys.assign(row.key, KeyAction{KeyAction::Kind::Pad, Direction::None, *action});
    }
  }
  return read;
}
