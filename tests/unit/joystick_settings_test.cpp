// The [joystick] group: defaults when absent, the values as written, and a refused value
// reported in one sentence that names the key and the file it came from.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "input/pad/JoystickSettings.h"
#include "platform/Settings.h"

namespace {

// Each test gets its own temporary directory, removed with the fixture, and writes its INI text
// there through settingsWith.
class JoystickSettingsFile : public ::testing::Test {
 protected:
  // Each call writes a file of its own: QSettings keeps what it read of a path, and a rewrite
  // of the same size within the same second would read as the old one.
  Settings settingsWith(const QByteArray& ini) {
    // Numbered names, kelvarin-1.conf, kelvarin-2.conf and on; path_ keeps the latest so an
    // expected message can name it.
    path_ = dir_.filePath(QStringLiteral("kelvarin-%1.conf").arg(++files_));
    QFile file(path_);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    // The second path is never written, so every read here also runs with a listed file that does
    // not exist, and DefaultsWhenTheGroupIsAbsent expects that to raise no problem.
    return Settings({path_, dir_.filePath("missing.conf")});
  }

  QTemporaryDir dir_;
  QString path_;
  int files_ = 0;
};

TEST_F(JoystickSettingsFile, DefaultsWhenTheGroupIsAbsent) {
  // Another group is present, so the file is read but has no [joystick] keys.
  const JoystickOptionsRead read = readJoystickOptions(settingsWith("[ports]\nCOM1=/dev/ttyS0\n"));
  EXPECT_TRUE(read.problems.isEmpty());
  EXPECT_TRUE(read.options.enabled);
  // 0.15 is also the default the refused-value messages name.
  EXPECT_DOUBLE_EQ(read.options.stick.deadZone, 0.15);
  EXPECT_FALSE(read.options.stick.invertPan);
  EXPECT_FALSE(read.options.stick.invertTilt);
  // A default-constructed PadMap holds the default bindings, such as preset 1 on A, that the later
  // tests compare against.
  EXPECT_EQ(read.options.buttons, PadMap());
}

TEST_F(JoystickSettingsFile, ControlsRemappedAsWritten) {
  // Words are matched without regard to case ("Zoom Tele"), and presets keep their number, here 9
  // and 200.
  const JoystickOptionsRead read = readJoystickOptions(settingsWith(
      "[joystick]\nA=camera next\nB=none\nBack=preset 9\nLeftTrigger=Zoom Tele\n"
      "RightShoulder=focus near\nDpadUp=auto\nDpadLeft=preset 200\nDpadRight=camera previous\n"));
  EXPECT_TRUE(read.problems.isEmpty()) << read.problems.join("|").toStdString();
  PadMap wanted;
  wanted.assign(PadButton::A, {PadCommand::NextCamera});
  wanted.assign(PadButton::B, {PadCommand::None});
  wanted.assign(PadButton::Back, {PadCommand::CallPreset, 9});
  wanted.assign(PadButton::LeftTrigger, {PadCommand::Tele});
  wanted.assign(PadButton::RightShoulder, {PadCommand::Near});
  wanted.assign(PadButton::DpadUp, {PadCommand::Auto});
  wanted.assign(PadButton::DpadLeft, {PadCommand::CallPreset, 200});
  wanted.assign(PadButton::DpadRight, {PadCommand::PreviousCamera});
  EXPECT_EQ(read.options.buttons, wanted);
}

TEST_F(JoystickSettingsFile, ValuesAsWritten) {
  const JoystickOptionsRead read = readJoystickOptions(
      settingsWith("[joystick]\nEnabled=FALSE\nDeadZone=0\nInvertPan=true\nInvertTilt=1\n"));
  EXPECT_TRUE(read.problems.isEmpty()) << read.problems.join("|").toStdString();
  EXPECT_FALSE(read.options.enabled);
  EXPECT_DOUBLE_EQ(read.options.stick.deadZone, 0.0);
  EXPECT_TRUE(read.options.stick.invertPan);
  EXPECT_TRUE(read.options.stick.invertTilt);
  // The keyboard's words too: one vocabulary for every switch.
  const JoystickOptionsRead yesNo =
      readJoystickOptions(settingsWith("[joystick]\nEnabled=no\nInvertPan=Yes\nInvertTilt=on\n"));
  EXPECT_TRUE(yesNo.problems.isEmpty()) << yesNo.problems.join("|").toStdString();
  EXPECT_FALSE(yesNo.options.enabled);
  EXPECT_TRUE(yesNo.options.stick.invertPan);
  EXPECT_TRUE(yesNo.options.stick.invertTilt);
}

// A refused control keeps its default; the others keep what the file gives them.
TEST_F(JoystickSettingsFile, ARefusedControlLeavesTheOthersRemapped) {
  const JoystickOptionsRead read =
      readJoystickOptions(settingsWith("[joystick]\nX=preset 300\nY=zoom wide\n"));
  EXPECT_EQ(read.problems.size(), 1);
  // The refused "preset 300" leaves X on its default preset 3 while Y still gets zoom wide, and
  // only one problem is reported.
  EXPECT_EQ(read.options.buttons[PadButton::X], (PadAction{PadCommand::CallPreset, 3}));
  EXPECT_EQ(read.options.buttons[PadButton::Y], PadAction{PadCommand::Wide});
}

// Each line is read alone; its one problem must match word for word, with %1 the file written for
// it.
TEST_F(JoystickSettingsFile, RefusedValuesFallBackAndAreNamed) {
  const struct {
    const char* line;
    const char* problem;
  } cases[] = {
      {"DeadZone=1",
       "DeadZone under [joystick] in %1 is \"1\", not a fraction from 0 to below 1: "
       "the default 0.15 is used"},
      {"DeadZone=-0.1",
       "DeadZone under [joystick] in %1 is \"-0.1\", not a fraction from 0 to "
       "below 1: the default 0.15 is used"},
      {"DeadZone=0,2",
       "DeadZone under [joystick] in %1 is \"0, 2\", not a fraction from 0 to "
       "below 1: the default 0.15 is used"},
      {"DeadZone=nan",
       "DeadZone under [joystick] in %1 is \"nan\", not a fraction from 0 to "
       "below 1: the default 0.15 is used"},
      {"Enabled=maybe",
       "Enabled under [joystick] in %1 is \"maybe\", not yes or no: the "
       "default yes is used"},
      {"InvertTilt=",
       "InvertTilt under [joystick] in %1 is \"\", not yes or no: the default "
       "no is used"},
      {"A=jump",
       "A under [joystick] in %1 is \"jump\", not preset N, auto, zoom tele|wide, focus far|near, "
       "camera next|previous or none: the default preset 1 is used"},
      {"DpadRight=camera 2",
       "DpadRight under [joystick] in %1 is \"camera 2\", not preset N, auto, zoom tele|wide, "
       "focus far|near, camera next|previous or none: the default camera next is used"},
      {"Back=preset 1, 2",
       "Back under [joystick] in %1 is \"preset 1, 2\", not preset N, auto, zoom tele|wide, "
       "focus far|near, camera next|previous or none: the default none is used"},
  };
  // The unquoted comma in "0,2" and "preset 1, 2" makes QSettings read a list, which the message
  // shows as "0, 2"; DeadZone=1 is refused, so the range stops below 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const JoystickOptionsRead read =
        readJoystickOptions(settingsWith(QByteArray("[joystick]\n") + c.line + "\n"));
    // The expected text is filled in with this iteration's path, since each settingsWith call
    // makes a new file.
    EXPECT_EQ(read.problems, QStringList{QString::fromUtf8(c.problem).arg(path_)});
    // After any refusal every value checked here equals that of a default-constructed
    // JoystickOptions.
    const JoystickOptions defaults;
    EXPECT_EQ(read.options.enabled, defaults.enabled);
    EXPECT_DOUBLE_EQ(read.options.stick.deadZone, defaults.stick.deadZone);
    EXPECT_EQ(read.options.stick.invertTilt, defaults.stick.invertTilt);
    EXPECT_EQ(read.options.buttons, defaults.buttons);
  }
}

}  // namespace
