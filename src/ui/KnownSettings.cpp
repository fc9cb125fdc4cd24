/*
 * Builds, once, the table of setting groups and the keys each may hold, and hands the same table
 * to every caller of knownSettings. Most groups list their keys by hand; the joystick and keyboard
 * groups build theirs in code. Only the ports group fills the third value, with a text saying the
 * list offers COM1 to COM4.
 */
#include "ui/KnownSettings.h"

#include "input/pad/PadMapping.h"

namespace {

// Four fixed keys, then one key per row of kPadControls. Each row's key is read as Latin-1 by
// pointer and length, so it need not end in a zero byte.
QStringList joystickKeys() {
  QStringList keys{QStringLiteral("Enabled"), QStringLiteral("DeadZone"),
                   QStringLiteral("InvertPan"), QStringLiteral("InvertTilt")};
  for (const PadControlRow& row : kPadControls) {
    keys << QString::fromLatin1(row.key.data(), static_cast<qsizetype>(row.key.size()));
  }
  return keys;
}

// The keys a [keyboard] binding may name, besides Enabled.
QStringList keyboardKeys() {
  // Adds Enabled, F1 to F12, eight navigation names, Keypad0 to Keypad9, KeypadPlus and
  // KeypadMinus: 33 keys in all.
  QStringList keys{QStringLiteral("Enabled")};
  for (int n = 1; n <= 12; ++n) {
    keys << QStringLiteral("F%1").arg(n);
  }
  keys << QStringLiteral("Up") << QStringLiteral("Down") << QStringLiteral("Left")
       << QStringLiteral("Right") << QStringLiteral("PageUp") << QStringLiteral("PageDown")
       << QStringLiteral("Home") << QStringLiteral("End");
  for (int n = 0; n <= 9; ++n) {
    keys << QStringLiteral("Keypad%1").arg(n);
  }
  keys << QStringLiteral("KeypadPlus") << QStringLiteral("KeypadMinus");
  return keys;
}

std::vector<KnownGroup> table() {
  return {
      {QStringLiteral("login"),
       {QStringLiteral("ConfirmUserNames"), QStringLiteral("EnterUserNames"),
        QStringLiteral("LoginPassword")},
       {}},
      // The port list's entries (Unit1.ui): a COMn it does not offer is never opened.
      {QStringLiteral("ports"),
       {QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3"),
        QStringLiteral("COM4")},
       QStringLiteral("the port list offers COM1 to COM4")},
      {QStringLiteral("joystick"), joystickKeys(), {}},
      {QStringLiteral("keyboard"), keyboardKeys(), {}},
      {QStringLiteral("safety"), {QStringLiteral("MaxMoveSeconds")}, {}},
      {QStringLiteral("remote"),
       {QStringLiteral("Listen"), QStringLiteral("TokenHash"), QStringLiteral("MoveLeaseMs")},
       {}},
      {QStringLiteral("cameras"), {QStringLiteral("ShowAtStart")}, {}},
      {QStringLiteral("panel"),
       {QStringLiteral("StartCamera"), QStringLiteral("RememberCamera")},
       {}},
      {QStringLiteral("position"),
       {QStringLiteral("SerialSlackMs"), QStringLiteral("NetworkSlackMs"),
        QStringLiteral("IntervalMs")},
       {}},
  };
}

}  // namespace

const std::vector<KnownGroup>& knownSettings() {
  // A function-local static is built on the first call and reused by every later call, so the
  // joystick and keyboard lists are built only once.
  static const std::vector<KnownGroup> known = table();
  return known;
}
