// The start's settings report: values refused and settings the panel does not know come in one
// box, each unknown one with its file and line; and the panel's table of settings knows every
// key the shipped file, the README and docs/ show.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "input/pad/JoystickSettings.h"
#include "platform/CameraNames.h"
#include "platform/SafetySettings.h"
#include "platform/Settings.h"
#include "platform/SettingsCheck.h"
#include "support/GuiSupport.h"
#include "ui/KnownSettings.h"

namespace {

using gui::BoxWatcher;

QByteArray readSource(const char* relative) {
  QFile file(QStringLiteral(KELVARIN_SOURCE_DIR "/") + QLatin1String(relative));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
  return file.readAll();
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
  QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
  return path;
}

QString described(const std::vector<UnknownSetting>& found) {
  QStringList lines;
  for (const UnknownSetting& s : found) {
    lines << s.describe();
  }
  return lines.join(QLatin1Char('\n'));
}

TEST(SettingsReport, MisspellingsAndARefusedValueComeInOneBoxWithFileAndLine) {
  QTemporaryDir dir;
  const QString file = writeFile(dir, QStringLiteral("kelvarin.conf"),
                                 "[port]\n"
                                 "COM1=/dev/ttyUSB0\n"
                                 "[ports]\n"
                                 "CMO3=/dev/ttyUSB1\n"
                                 "COM5=/dev/ttyUSB2\n"
                                 "[joystick]\n"
                                 "DeadZon=0.2\n"
                                 "DeadZone=7\n"
                                 "[safety]\n"
                                 "MaxMoveSecond=5\n"
                                 "MaxMoveSeconds=-1\n");
  const Settings settings({file});
  const QStringList refused =
      readJoystickOptions(settings).problems + readSafetyOptions(settings).problems;
  ASSERT_EQ(refused.size(), 2);

  BoxWatcher boxes{QString()};  // left open, to see that no second one follows
  showSettingsReport(refused, findUnknownSettings({file}, knownSettings()));
  ASSERT_TRUE(boxes.waitForBoxes(1));
  gui::runFor(std::chrono::milliseconds(200));
  ASSERT_EQ(boxes.seen().size(), 1U);
  const QString text = boxes.seen().front().text;
  for (const QString& expected :
       {file + " line 1: [port] is not a group of the panel's settings (did you mean [ports]?).",
        file + " line 4: CMO3 under [ports] is not a setting of that group (did you mean COM3?).",
        file + " line 5: COM5 under [ports] is not a setting of that group (the port list "
               "offers COM1 to COM4).",
        file + " line 7: DeadZon under [joystick] is not a setting of that group (did you mean "
               "DeadZone?).",
        file + " line 10: MaxMoveSecond under [safety] is not a setting of that group (did you "
               "mean MaxMoveSeconds?).",
        QStringLiteral("DeadZone under [joystick] in ") + file + " is \"7\"",
        QStringLiteral("MaxMoveSeconds under [safety] in ") + file + " is \"-1\""}) {
    EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\nin:\n"
                                         << text.toStdString();
  }
  boxes.answerWith(QStringLiteral("OK"));
  ASSERT_TRUE(gui::eventually([] { return application::CurrentErrorBox() == nullptr; }));
}

TEST(SettingsReport, NothingToSayOpensNoBox) {
  QTemporaryDir dir;
  const QString file =
      writeFile(dir, QStringLiteral("kelvarin.conf"), "[ports]\nCOM1=/dev/ttyUSB0\n");
  showSettingsReport({}, findUnknownSettings({file}, knownSettings()));
  gui::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(application::CurrentErrorBox(), nullptr);
}

// Every key the shipped file names, commented out or not, is one the panel knows.
TEST(SettingsReport, TheShippedFileHoldsOnlyKnownSettings) {
  QString text = QString::fromUtf8(readSource("config/kelvarin.conf"));
  static const QRegularExpression commentedKey(QStringLiteral("^; ?(\\[\\w+\\]$|\\w+=)"),
                                               QRegularExpression::MultilineOption);
  text.replace(commentedKey, QStringLiteral("\\1"));
  QTemporaryDir dir;
  const QString file = writeFile(dir, QStringLiteral("shipped.conf"), text.toUtf8());
  const auto found = findUnknownSettings({file}, knownSettings());
  EXPECT_TRUE(found.empty()) << described(found).toStdString();
}

// The ini examples of the README and the pages under docs/, each block a file of its own, hold
// only known settings.
TEST(SettingsReport, TheReadmeExamplesHoldOnlyKnownSettings) {
  QString readme = QString::fromUtf8(readSource("README.md"));
  const QDir docs(QStringLiteral(KELVARIN_SOURCE_DIR "/docs"));
  for (const QString& page : docs.entryList({QStringLiteral("*.md")}, QDir::Files)) {
    readme += QString::fromUtf8(readSource(qPrintable(QStringLiteral("docs/") + page)));
  }
  static const QRegularExpression block(QStringLiteral("```ini\\n(.*?)```"),
                                        QRegularExpression::DotMatchesEverythingOption);
  // A cameras.conf example has groups named by a port and an address; the names file's own
  // reader checks it instead.
  static const QRegularExpression cameraGroup(QStringLiteral("^\\[COM\\d+\\.\\d+\\]$"),
                                              QRegularExpression::MultilineOption);
  QTemporaryDir dir;
  QStringList files;
  int cameraFiles = 0;
  for (auto it = block.globalMatch(readme); it.hasNext();) {
    QString example = it.next().captured(1);
    // Indented under a list item in places.
    example.replace(QRegularExpression(QStringLiteral("^ +"), QRegularExpression::MultilineOption),
                    QString());
    if (cameraGroup.match(example).hasMatch()) {
      const ParsedNames parsed = parseCameraNames(example.toUtf8(), QStringLiteral("cameras.conf"));
      EXPECT_TRUE(parsed.refusals.empty()) << parsed.refusals.front().text().toStdString();
      EXPECT_FALSE(parsed.book.empty());
      ++cameraFiles;
      continue;
    }
    files << writeFile(dir, QStringLiteral("example%1.conf").arg(files.size()), example.toUtf8());
  }
  EXPECT_GE(cameraFiles, 1);
  ASSERT_GE(files.size(), 4);
  const auto found = findUnknownSettings(files, knownSettings());
  EXPECT_TRUE(found.empty()) << described(found).toStdString();
}

}  // namespace
