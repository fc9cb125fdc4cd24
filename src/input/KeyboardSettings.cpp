/*
 * Reads the [keyboard] group into KeyboardOptions: first the Enabled switch in yes/no words, then
 * for each row of kKeys a remapping in the controller's action words.
 */
#include "input/KeyboardSettings.h"

#include "input/InputSettings.h"
#include "platform/Settings.h"

namespace {

const QString kGroup = QStringLiteral("keyboard");

const FlagWords kYesNo{
    {QStringLiteral("yes")}, {QStringLiteral("no")}, QStringLiteral("yes or no")};

}  // namespace

KeyboardOptionsRead readKeyboardOptions(const Settings& settings) {
  KeyboardOptionsRead read;
  KeyboardOptions& o = read.options;
  readFlagSetting(settings, kGroup, QStringLiteral("Enabled"), kYesNo, o.enabled, read.problems);
  for (const KeyRow& row : kKeys) {
    const QString key =
        QString::fromLatin1(row.name.data(), static_cast<qsizetype>(row.name.size()));
    // A report names the key's current action as the default, which for an arrow key is a move
    // such as "up". An accepted value always becomes a Pad action, so a remapped arrow key no
    // longer moves.
    if (const auto action = readPadActionSetting(settings, kGroup, key,
                                                 keyActionText(o.keys[row.key]), read.problems)) {
      o.keys.assign(row.key, KeyAction{KeyAction::Kind::Pad, Direction::None, *action});
    }
  }
  return read;
}
