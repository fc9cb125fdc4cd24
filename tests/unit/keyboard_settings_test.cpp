// The keyboard's keys: how held move keys combine, what each key does by default, and the
// [keyboard] group (off unless Enabled=yes; bindings in the controller's words; a refused
// value reported in one sentence that names the key and the file).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "input/keys/KeyboardSettings.h"
#include "platform/Settings.h"

namespace {

// One row: the directions in the order their keys were pressed, and the single move they should
// make.
struct HeldCase {
  const char* name;
  std::vector<Direction> pressed;
  Direction move;
};

// Gives each row its name in gtest's output.
void PrintTo(const HeldCase& c, std::ostream* out) {
  *out << c.name;
}

class HeldMove : public ::testing::TestWithParam<HeldCase> {};

// Per axis the later press wins: Left then Right gives Right, and a held LeftUp followed by Down
// keeps the left and takes the down, giving LeftDown.
TEST_P(HeldMove, LastPressedWinsOnEachAxis) {
  EXPECT_EQ(heldMove(GetParam().pressed), GetParam().move);
}

using D = Direction;
// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, HeldMove, ::testing::Values(
    HeldCase{"nothing",            {},                           D::None},
    HeldCase{"up",                 {D::Up},                      D::Up},
    HeldCase{"up_left",            {D::Up, D::Left},             D::LeftUp},
    HeldCase{"left_up",            {D::Left, D::Up},             D::LeftUp},
    HeldCase{"right_up",           {D::Right, D::Up},            D::RightUp},
    HeldCase{"down_left",          {D::Down, D::Left},           D::LeftDown},
    HeldCase{"down_right",         {D::Down, D::Right},          D::RightDown},
    HeldCase{"left_then_right",    {D::Left, D::Right},          D::Right},
    HeldCase{"up_then_down",       {D::Up, D::Down},             D::Down},
    HeldCase{"diagonal_then_down", {D::LeftUp, D::Down},         D::LeftDown},
    HeldCase{"three",              {D::Up, D::Left, D::Right},   D::RightUp},
    HeldCase{"keypad_diagonal",    {D::RightDown},               D::RightDown}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(KeyMapDefaults, TheKeysTheReadmeLists) {
  // A default-constructed KeyMap holds the standard keys: F5 to F12 call presets 1 to 8 (F6 is
  // preset 2), F4 does nothing, keypad 7, 9 and 3 are the diagonals left up, right up and right
  // down, and keypad 5 stops.
  const KeyMap keys;
  EXPECT_EQ(keys[KeyName::F5], KeyAction::doing(PadCommand::CallPreset, 1));
  EXPECT_EQ(keys[KeyName::F12], KeyAction::doing(PadCommand::CallPreset, 8));
  EXPECT_TRUE(keys[KeyName::F4].none());
  EXPECT_EQ(keys[KeyName::Keypad7], KeyAction::moving(Direction::LeftUp));
  EXPECT_EQ(keys[KeyName::Keypad3], KeyAction::moving(Direction::RightDown));
  EXPECT_EQ(keys[KeyName::Keypad5], KeyAction::stop());
  EXPECT_EQ(keys[KeyName::PageUp], KeyAction::doing(PadCommand::Tele));
  EXPECT_EQ(keys[KeyName::KeypadMinus], KeyAction::doing(PadCommand::Wide));
  EXPECT_EQ(keys[KeyName::End], KeyAction::doing(PadCommand::Near));
  // keyActionText gives the words a binding is written in, the same words the refused-value
  // messages quote as defaults, such as "preset 2" and "stop".
  EXPECT_EQ(keyActionText(keys[KeyName::Keypad9]), "right up");
  EXPECT_EQ(keyActionText(keys[KeyName::Keypad5]), "stop");
  EXPECT_EQ(keyActionText(keys[KeyName::F6]), "preset 2");
}

// Same scheme as the joystick fixture, but Settings gets just the one written path, with no
// missing file listed.
class KeyboardSettingsFile : public ::testing::Test {
 protected:
  // A file of its own per call: QSettings keeps what it read of a path.
  Settings settingsWith(const QByteArray& ini) {
    // Numbered names per call; path_ names the latest file for the expected messages.
    path_ = dir_.filePath(QStringLiteral("kelvarin-%1.conf").arg(++files_));
    QFile file(path_);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    return Settings({path_});
  }

  QTemporaryDir dir_;
  QString path_;
  int files_ = 0;
};

// Unlike the joystick, the keyboard is off when its group is absent.
TEST_F(KeyboardSettingsFile, OffAndStandardWhenAbsent) {
  const KeyboardOptionsRead read = readKeyboardOptions(settingsWith("[ports]\nCOM1=/dev/ttyS0\n"));
  EXPECT_TRUE(read.problems.isEmpty());
  EXPECT_FALSE(read.options.enabled);
  EXPECT_EQ(read.options.keys, KeyMap());
}

TEST_F(KeyboardSettingsFile, EnabledYesOrNoInAnyCase) {
  EXPECT_TRUE(readKeyboardOptions(settingsWith("[keyboard]\nEnabled=yes\n")).options.enabled);
  // Spaces around the equals sign and capitals are accepted.
  EXPECT_TRUE(readKeyboardOptions(settingsWith("[keyboard]\nEnabled = YES\n")).options.enabled);
  EXPECT_FALSE(readKeyboardOptions(settingsWith("[keyboard]\nEnabled=No\n")).options.enabled);
  // The joystick's words too: one vocabulary for every switch.
  EXPECT_TRUE(readKeyboardOptions(settingsWith("[keyboard]\nEnabled=true\n")).options.enabled);
  EXPECT_TRUE(readKeyboardOptions(settingsWith("[keyboard]\nEnabled=On\n")).options.enabled);
  EXPECT_TRUE(readKeyboardOptions(settingsWith("[keyboard]\nEnabled=1\n")).options.enabled);
}

TEST_F(KeyboardSettingsFile, EnabledNeitherYesNorNoIsReportedAndLeftOff) {
  // Each value is refused, including an empty one and "yes, please"; the message quotes it as
  // written and the keyboard stays off.
  for (const char* value : {"maybe", "2", "enabled", "", "yes, please"}) {
    const KeyboardOptionsRead read =
        readKeyboardOptions(settingsWith(QByteArray("[keyboard]\nEnabled=") + value + "\n"));
    EXPECT_FALSE(read.options.enabled) << value;
    const QString shown = QString::fromUtf8(value);
    EXPECT_EQ(read.problems,
              QStringList{QStringLiteral("Enabled under [keyboard] in %1 is \"%2\", not yes or "
                                         "no: the default no is used")
                              .arg(path_, shown)})
        << value;
  }
}

// Capitals and the doubled space in "Camera  Previous" are accepted; none binds a key, such as Up
// or F12, to PadCommand::None instead of its default.
TEST_F(KeyboardSettingsFile, KeysRemappedInTheControllersWords) {
  const KeyboardOptionsRead read = readKeyboardOptions(
      settingsWith("[keyboard]\nEnabled=yes\nF1=auto\nF5=preset 200\nUp=none\nKeypad0=camera next\n"
                   "Keypad5=Camera  Previous\nPageUp=focus far\nF12=NONE\n"));
  EXPECT_TRUE(read.problems.isEmpty()) << read.problems.join("|").toStdString();
  KeyMap wanted;
  wanted.assign(KeyName::F1, KeyAction::doing(PadCommand::Auto));
  wanted.assign(KeyName::F5, KeyAction::doing(PadCommand::CallPreset, 200));
  wanted.assign(KeyName::Up, KeyAction::doing(PadCommand::None));
  wanted.assign(KeyName::Keypad0, KeyAction::doing(PadCommand::NextCamera));
  wanted.assign(KeyName::Keypad5, KeyAction::doing(PadCommand::PreviousCamera));
  wanted.assign(KeyName::PageUp, KeyAction::doing(PadCommand::Far));
  wanted.assign(KeyName::F12, KeyAction::doing(PadCommand::None));
  EXPECT_EQ(read.options.keys, wanted);
}

// F2 is refused even with a valid action: the map stays default and the one problem says why,
// without quoting the value.
TEST_F(KeyboardSettingsFile, F2StaysTheCamerasWindowsKey) {
  const KeyboardOptionsRead read =
      readKeyboardOptions(settingsWith("[keyboard]\nEnabled=yes\nF2=camera next\n"));
  EXPECT_EQ(read.options.keys, KeyMap());
  EXPECT_EQ(read.problems,
            QStringList{QStringLiteral(
                            "F2 under [keyboard] in %1 is not taken: F2 opens the Cameras window")
                            .arg(path_)});
}

TEST_F(KeyboardSettingsFile, ARefusedBindingKeepsTheDefaultAndSaysWhich) {
  const KeyboardOptionsRead read = readKeyboardOptions(
      settingsWith("[keyboard]\nEnabled=yes\nF6=preset 256\nLeft=pan left\nKeypad5=a, b\n"));
  // Each refused key keeps its default, so the map equals KeyMap(), and one refusal does not stop
  // the other keys being checked.
  EXPECT_EQ(read.options.keys, KeyMap());
  // The list of accepted words that each refusal message repeats, the same list the joystick's
  // messages give.
  const QString words = QStringLiteral(
      "preset N, auto, zoom tele|wide, focus far|near, camera next|previous or none");
  // preset 256 is refused although preset 200 was taken above; the expected problems come in the
  // order F6, Left, Keypad5, and each names its key's default.
  EXPECT_EQ(read.problems,
            (QStringList{
                QStringLiteral("F6 under [keyboard] in %1 is \"preset 256\", not %2: the default "
                               "preset 2 is used")
                    .arg(path_, words),
                QStringLiteral("Left under [keyboard] in %1 is \"pan left\", not %2: the default "
                               "left is used")
                    .arg(path_, words),
                QStringLiteral("Keypad5 under [keyboard] in %1 is \"a, b\", not %2: the default "
                               "stop is used")
                    .arg(path_, words),
            }));
}

}  // namespace
