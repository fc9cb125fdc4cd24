// The built panel's command line and start-up report, as a newcomer meets them: help and the
// version without a display, an unknown option refused, and the settings report on standard
// error naming the file the user edits, with its lines.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

struct Ran {
  int exitCode = -1;
  QString out;
  QString err;
};

// The panel with settings folders of the test's own and nothing of the machine's display.
QProcessEnvironment panelEnvironment(const QTemporaryDir& dir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    env.remove(QString::fromLatin1(name));
  }
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home")));
  env.insert(QStringLiteral("XDG_CONFIG_DIRS"), dir.filePath(QStringLiteral("dirs")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
  return env;
}

Ran run(const QStringList& arguments, const QProcessEnvironment& env) {
  QProcess panel;
  panel.setProcessEnvironment(env);
  panel.start(QStringLiteral(KELVARIN_PANEL_BINARY), arguments);
  EXPECT_TRUE(panel.waitForStarted());
  EXPECT_TRUE(panel.waitForFinished(20000)) << arguments.join(' ').toStdString();
  return {panel.exitCode(), QString::fromUtf8(panel.readAllStandardOutput()),
          QString::fromUtf8(panel.readAllStandardError())};
}

struct OptionCase {
  const char* option;
  const char* printed;
};

class AnsweredAtOnce : public ::testing::TestWithParam<OptionCase> {};

// No display at all: the answer comes before the application would need one.
TEST_P(AnsweredAtOnce, OnStandardOutputWithStatusZero) {
  QTemporaryDir dir;
  const Ran r = run({QString::fromLatin1(GetParam().option)}, panelEnvironment(dir));
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.startsWith(QString::fromUtf8(GetParam().printed))) << r.out.toStdString();
  EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, AnsweredAtOnce,
                         ::testing::Values(OptionCase{"--help", "Usage: kelvarin [--trace]\n"},
                                           OptionCase{"-h", "Usage: kelvarin [--trace]\n"},
                                           OptionCase{"--version",
                                                      "kelvarin " KELVARIN_VERSION "\n"}));

TEST(PanelProgram, TheHelpNamesEveryOption) {
  QTemporaryDir dir;
  const Ran r = run({QStringLiteral("--help")}, panelEnvironment(dir));
  for (const char* option : {"--trace", "--help", "-h", "--version"}) {
    EXPECT_TRUE(r.out.contains(QString::fromLatin1(option))) << option;
  }
}

class Refused : public ::testing::TestWithParam<const char*> {};

// With a display to start on, so that nothing but the option can end the run.
TEST_P(Refused, WithAMessageAndStatusTwoBeforeAnyWindow) {
  QTemporaryDir dir;
  QProcessEnvironment env = panelEnvironment(dir);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const Ran r = run({QStringLiteral("--trace"), QString::fromLatin1(GetParam())}, env);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("kelvarin: unknown option ") +
                             QString::fromLatin1(GetParam()) + QLatin1Char('\n')))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("Usage: kelvarin"))) << r.err.toStdString();
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, Refused, ::testing::Values("--trac", "--frob", "-x", "extra"));

// No display at all: an unknown option is still the usage and status 2, not Qt's abort for
// want of a display.
TEST(PanelProgram, AnUnknownOptionWithoutADisplayIsTheUsage) {
  QTemporaryDir dir;
  const Ran r = run({QStringLiteral("--bogus")}, panelEnvironment(dir));
  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_TRUE(r.err.startsWith(QStringLiteral("kelvarin: unknown option --bogus\nUsage: kelvarin")))
      << r.err.toStdString();
}

// Qt's own options are not ours to refuse: the panel starts (and is ended by the test).
TEST(PanelProgram, QtsOwnOptionsAreTaken) {
  QTemporaryDir dir;
  QProcess panel;
  panel.setProcessEnvironment(panelEnvironment(dir));
  panel.start(
      QStringLiteral(KELVARIN_PANEL_BINARY),
      {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--trace")});
  ASSERT_TRUE(panel.waitForStarted());
  EXPECT_FALSE(panel.waitForFinished(1500)) << panel.readAllStandardError().toStdString();
  panel.terminate();
  ASSERT_TRUE(panel.waitForFinished(10000));
  EXPECT_EQ(panel.exitCode(), 128 + 15);
}

// The user's file is a copy (as scripts/run makes it): standard error names the original, at
// the lines the original has, and one line for each setting.
TEST(PanelProgram, TheStartReportNamesTheFileTheUserEditsWithItsLines) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("home/kelvarin"))));
  QFile copy(dir.filePath(QStringLiteral("home/kelvarin/kelvarin.conf")));
  ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
  copy.write("[port]\nCOM1=/dev/null\n[joystick]\nDeadZon=0.3\n[safety]\nMaxMoveSeconds=x\n");
  copy.close();
  const QString original = QStringLiteral("/home/someone/.config/kelvarin/kelvarin.conf");
  QProcessEnvironment env = panelEnvironment(dir);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("KELVARIN_CONF_COPY_OF"), original);

  QProcess panel;
  panel.setProcessEnvironment(env);
  panel.start(QStringLiteral(KELVARIN_PANEL_BINARY), {});
  ASSERT_TRUE(panel.waitForStarted());
  QString err;
  const QString last = QStringLiteral(" line 4: DeadZon under [joystick]");
  QDeadlineTimer deadline(10000);
  while (!err.contains(last) && !deadline.hasExpired() && panel.state() == QProcess::Running) {
    panel.waitForReadyRead(200);
    err += QString::fromUtf8(panel.readAllStandardError());
  }
  panel.terminate();
  panel.waitForFinished(10000);
  err += QString::fromUtf8(panel.readAllStandardError());

  for (const QString& expected :
       {QStringLiteral("kelvarin: MaxMoveSeconds under [safety] in ") + original + " is \"x\"",
        QStringLiteral("kelvarin: The panel does not know these settings and ignores them:\n"),
        QStringLiteral("kelvarin: ") + original +
            " line 1: [port] is not a group of the panel's settings (did you mean [ports]?).\n",
        QStringLiteral("kelvarin: ") + original +
            " line 4: DeadZon under [joystick] is not a setting of that group (did you mean "
            "DeadZone?).\n"}) {
    EXPECT_TRUE(err.contains(expected)) << expected.toStdString() << "\nin:\n" << err.toStdString();
  }
  EXPECT_FALSE(err.contains(copy.fileName())) << err.toStdString();
}

// The names are read at start: a line cameras.conf refuses is in the start's report, before its
// unknown settings (the report's order), not left for the first client or window to find.
TEST(PanelProgram, TheStartReportHoldsWhatCamerasConfRefuses) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("home/kelvarin"))));
  QFile settings(dir.filePath(QStringLiteral("home/kelvarin/kelvarin.conf")));
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("[ports]\nCOM1=/dev/null\n[joystick]\nDeadZon=0.3\n");
  settings.close();
  QFile names(dir.filePath(QStringLiteral("home/kelvarin/cameras.conf")));
  ASSERT_TRUE(names.open(QIODevice::WriteOnly));
  names.write("[COM1.1]\nNam=Gate\n");
  names.close();
  QProcessEnvironment env = panelEnvironment(dir);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

  QProcess panel;
  panel.setProcessEnvironment(env);
  panel.start(QStringLiteral(KELVARIN_PANEL_BINARY), {});
  ASSERT_TRUE(panel.waitForStarted());
  QString err;
  const QString last = QStringLiteral(" line 4: DeadZon under [joystick]");
  QDeadlineTimer deadline(10000);
  while (!err.contains(last) && !deadline.hasExpired() && panel.state() == QProcess::Running) {
    panel.waitForReadyRead(200);
    err += QString::fromUtf8(panel.readAllStandardError());
  }
  panel.terminate();
  panel.waitForFinished(10000);
  err += QString::fromUtf8(panel.readAllStandardError());

  const QString refused =
      QStringLiteral("kelvarin: The camera names were read with errors:\nkelvarin: ") +
      names.fileName() + " line 2: unknown key Nam";
  ASSERT_TRUE(err.contains(refused)) << err.toStdString();
  EXPECT_LT(err.indexOf(refused), err.indexOf("The panel does not know these settings"))
      << err.toStdString();
}

}  // namespace
