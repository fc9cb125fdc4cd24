// What the panel does not read in its settings files is found with its file and line, and the
// start's reports come as one text.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/Settings.h"
#include "platform/SettingsCheck.h"

// gtest prints an UnknownSetting in failure messages through this: line, group, key, guess and
// note, but not the file.
void PrintTo(const UnknownSetting& s, std::ostream* os) {
  *os << s.line << " [" << s.group.toStdString() << "] " << s.key.toStdString() << " guess "
      << s.suggestion.toStdString() << " note " << s.note.toStdString();
}

namespace {

// The groups and keys the checker compares against. Only [ports] has a note, and the cases below
// expect it on every unknown key in that group.
const std::vector<KnownGroup> kKnown{
    {QStringLiteral("ports"),
     {QStringLiteral("COM1"), QStringLiteral("COM2")},
     QStringLiteral("the port list offers COM1 and COM2")},
    {QStringLiteral("joystick"), {QStringLiteral("DeadZone"), QStringLiteral("A")}, {}},
    {QStringLiteral("safety"), {QStringLiteral("MaxMoveSeconds")}, {}},
};

class SettingsCheck : public ::testing::Test {
 protected:
  // Writes text to name in the fixture's folder; the file closes at the return, before any reader
  // opens it.
  QString write(const QString& name, const QByteArray& text) {
    QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
  }
  QTemporaryDir dir_;
};

// One table row: a label, which PrintTo below prints as the parameter, the file's text, and the
// findings expected in order.
struct Case {
  const char* what;
  QByteArray text;
  std::vector<UnknownSetting> expected;  // file filled in by the test
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

// Joins the fixture's folder to a table parameter, so each row writes and checks its own
// kelvarin.conf.
class UnknownSettings : public SettingsCheck, public ::testing::WithParamInterface<Case> {};

TEST_P(UnknownSettings, AreFoundWithTheirLine) {
  const QString file = write(QStringLiteral("kelvarin.conf"), GetParam().text);
  std::vector<UnknownSetting> expected = GetParam().expected;
  // The path is known only after the write, so it is filled into each expected finding here.
  for (UnknownSetting& e : expected) {
    e.file = file;
  }
  const auto found = findUnknownSettings({file}, kKnown);
  // The sizes are asserted first, so a count mismatch stops the test before the loop indexes past
  // either vector.
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i], expected[i]) << i << ": " << found[i].describe().toStdString();
  }
}

const QString kPortsNote = QStringLiteral("the port list offers COM1 and COM2");
const QString kHashNote = QStringLiteral("\";\" starts a comment, \"#\" does not");

// Entries read {file, line, group, key, guess, note}, with lines counted from 1 and including
// comments and blank lines. A misspelled group gives one finding with an empty key and none for
// its keys. A key with no value that is known is not reported. A continuation line is not a key,
// and "C" gets no guess of "A".
INSTANTIATE_TEST_SUITE_P(
    Table, UnknownSettings,
    ::testing::Values(
        Case{"all known, comments and blank lines",
             "; a comment\n\n[ports]\nCOM1=/dev/ttyUSB0\n  COM2 = tcp://h:1 ; note\n"
             "[joystick]\nDeadZone=0.2\nA=preset 1\n",
             {}},
        Case{"a misspelled group, its keys not listed again",
             "[port]\nCOM1=/dev/ttyUSB0\nCOM2=/dev/ttyUSB1\n[safety]\nMaxMoveSeconds=5\n",
             {{{}, 1, "port", {}, "ports", {}}}},
        Case{"a misspelled key: swapped letters, a letter short, another case",
             "[ports]\nCMO2=/dev/x\n[joystick]\nDeadZon=0.1\ndeadzone=0.1\n"
             "[safety]\nMaxMoveSecond=3\n",
             {{{}, 2, "ports", "CMO2", "COM2", kPortsNote},
              {{}, 4, "joystick", "DeadZon", "DeadZone", {}},
              {{}, 5, "joystick", "deadzone", "DeadZone", {}},
              {{}, 7, "safety", "MaxMoveSecond", "MaxMoveSeconds", {}}}},
        Case{"a port the list does not offer gets the group's note, not a guess",
             "[ports]\nCOM5=/dev/ttyUSB0\nCOM9=/dev/ttyUSB1\n",
             {{{}, 2, "ports", "COM5", {}, kPortsNote}, {{}, 3, "ports", "COM9", {}, kPortsNote}}},
        Case{"a short unknown key is not taken for a short known one",
             "[joystick]\nC=preset 2\n",
             {{{}, 2, "joystick", "C", {}, {}}}},
        Case{"keys before any group, and a key with no value",
             "COM1=/dev/ttyUSB0\n[safety]\nMaxMoveSeconds\nbogus\n",
             {{{}, 1, {}, "COM1", {}, {}}, {{}, 4, "safety", "bogus", {}, {}}}},
        Case{"a '#' line is a key to the reader, and said so",
             "[ports]\n# COM1=/dev/ttyUSB0\n",
             {{{}, 2, "ports", "# COM1", {}, kHashNote}}},
        Case{"a value continued on the next line hides no key",
             "[ports]\nCOM1=/dev/\\\nttyUSB0\nSpeed=1\n",
             {{{}, 4, "ports", "Speed", {}, kPortsNote}}},
        Case{"carriage returns and blanks around a group",
             "\r\n  [ safety ]  \r\nMaxMoveSeconds=1\r\n",
             {}}));

// Files are checked in the order given. A missing file yields nothing and does not stop the rest,
// and a group with no keys ([cams]) is still reported.
TEST_F(SettingsCheck, FilesInOrderAndMissingOnesSkipped) {
  const QString first = write(QStringLiteral("a.conf"), "[cams]\n");
  const QString second = write(QStringLiteral("b.conf"), "[safety]\nMaxMove=1\n");
  const auto found =
      findUnknownSettings({first, dir_.filePath(QStringLiteral("missing.conf")), second}, kKnown);
  ASSERT_EQ(found.size(), 2U);
  EXPECT_EQ(found[0].file, first);
  EXPECT_EQ(found[0].group, QStringLiteral("cams"));
  EXPECT_EQ(found[1].file, second);
  EXPECT_EQ(found[1].line, 2);
}

TEST_F(SettingsCheck, TheDescriptionNamesFileLineAndTheLikelyName) {
  const QString file = write(QStringLiteral("kelvarin.conf"), "[port]\n[ports]\nCOM7=x\nCMO1=y\n");
  const auto found = findUnknownSettings({file}, kKnown);
  ASSERT_EQ(found.size(), 3U);
  EXPECT_EQ(
      found[0].describe(),
      file + " line 1: [port] is not a group of the panel's settings (did you mean [ports]?).");
  EXPECT_EQ(found[1].describe(), file +
                                     " line 3: COM7 under [ports] is not a setting of that "
                                     "group (the port list offers COM1 and COM2).");
  EXPECT_EQ(
      found[2].describe(),
      file + " line 4: CMO1 under [ports] is not a setting of that group (did you mean COM1?).");
}

// Each refused-value text gets its own line, with a period added only where it lacks one, then a
// blank line, a heading and the descriptions. With nothing to report, the result is an empty
// string.
TEST_F(SettingsCheck, OneReportHoldsTheRefusedValuesThenTheUnknownSettings) {
  const QString file = write(QStringLiteral("kelvarin.conf"), "[safety]\nMaxMoveSecond=5\n");
  const QString report = settingsReport(
      {QStringLiteral("DeadZone under [joystick] in F is \"7\", not a fraction: the default 0.15 "
                      "is used"),
       QStringLiteral("MoveLeaseMs under [remote] in F is \"9\".")},
      findUnknownSettings({file}, kKnown));
  EXPECT_EQ(report,
            "DeadZone under [joystick] in F is \"7\", not a fraction: the default 0.15 is used.\n"
            "MoveLeaseMs under [remote] in F is \"9\".\n"
            "\n"
            "The panel does not know these settings and ignores them:\n" +
                file +
                " line 2: MaxMoveSecond under [safety] is not a setting of that group (did you "
                "mean MaxMoveSeconds?).");
  EXPECT_EQ(settingsReport({}, {}), QString());
}

// A run that reads a copy of the user's file names the original, and only for that file.
TEST_F(SettingsCheck, ACopyOfTheUserFileIsNamedAsTheOriginal) {
  // userFilePath follows XDG_CONFIG_HOME, so copy is the user file under the temporary folder.
  qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
  const QString copy = Settings::userFilePath();
  // shownName gives the path in KELVARIN_CONF_COPY_OF for the user file alone; the system path
  // below comes back unchanged.
  qputenv("KELVARIN_CONF_COPY_OF", "/home/someone/.config/kelvarin/kelvarin.conf");
  EXPECT_EQ(Settings::shownName(copy),
            QStringLiteral("/home/someone/.config/kelvarin/kelvarin.conf"));
  EXPECT_EQ(Settings::shownName(QStringLiteral("/etc/xdg/kelvarin/kelvarin.conf")),
            QStringLiteral("/etc/xdg/kelvarin/kelvarin.conf"));
  // A relative or unset KELVARIN_CONF_COPY_OF is not used, and the path is shown as it is.
  qputenv("KELVARIN_CONF_COPY_OF", "relative/kelvarin.conf");
  EXPECT_EQ(Settings::shownName(copy), copy);
  qunsetenv("KELVARIN_CONF_COPY_OF");
  EXPECT_EQ(Settings::shownName(copy), copy);
  qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
