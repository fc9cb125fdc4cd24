/*
 * Checks how Settings reads a list of INI files in order: for each key, the first file that holds
 * it gives the value, an empty value still counts, and a missing file reads as empty. It also
 * checks how stringList splits comma lists and how standardFiles builds the list from
 * XDG_CONFIG_HOME, XDG_CONFIG_DIRS and a file beside the binary. SettingsFiles gives each test a
 * temporary folder and a writer. StandardFiles adds saving and restoring of the two XDG variables,
 * because the environment is shared across the process. A last test pins the words parseSwitch
 * accepts for yes and no.
 */
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>

namespace {

class SettingsFiles : public ::testing::Test {
 protected:
  // Writes `ini` to `name` inside the test's own folder and returns the file's path.
  QString write(const QString& name, const QByteArray& ini) {
    QString path = dir_.filePath(name);
    // mkpath lets a name with folders, such as "home/kelvarin/kelvarin.conf", be written directly.
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(ini);
    return path;
  }
  // A path in a folder never made; AMissingFileIsEmpty checks that reading it leaves it absent.
  QString missing() const { return dir_.filePath(QStringLiteral("nowhere/kelvarin.conf")); }

  QTemporaryDir dir_;
};

// user.conf comes first, so "usr" wins EnterUserNames. system.conf gives ConfirmUserNames, which
// the user file lacks, and shipped.conf gives LoginPassword. A key in no file is neither valid nor
// contained.
TEST_F(SettingsFiles, TheFirstFileHoldingAKeyWinsKeyByKey) {
  const Settings settings(
      {write("user.conf", "[login]\nEnterUserNames=usr\n"),
       write("system.conf", "[login]\nEnterUserNames=sys\nConfirmUserNames=sys\n"),
       write("shipped.conf",
             "[login]\nEnterUserNames=adm\nConfirmUserNames=opr\n"
             "LoginPassword=shipped\n")});
  EXPECT_EQ(settings.value("login/EnterUserNames").toString(), "usr");
  EXPECT_EQ(settings.value("login/ConfirmUserNames").toString(), "sys");
  EXPECT_EQ(settings.value("login/LoginPassword").toString(), "shipped");
  EXPECT_FALSE(settings.value("login/Nothing").isValid());
  EXPECT_FALSE(settings.contains("login/Nothing"));
}

// Groups merge key by key too: the user's [ports] replaces COM1 only, while COM2 and the login
// keys come from shipped.conf.
TEST_F(SettingsFiles, AUserFileWithOnlyPortsLeavesTheLoginToTheFilesBelow) {
  const Settings settings(
      {write("user.conf", "[ports]\nCOM1=/dev/ttyUSB0\n"),
       write("shipped.conf",
             "[login]\nConfirmUserNames=opr, OPR\nEnterUserNames=adm\n"
             "[ports]\nCOM1=/dev/ttyS0\nCOM2=/dev/serial/by-id/usb-adapter-if00-port0\n")});
  EXPECT_EQ(settings.value("ports/COM1").toString(), "/dev/ttyUSB0");
  EXPECT_EQ(settings.value("ports/COM2").toString(), "/dev/serial/by-id/usb-adapter-if00-port0");
  EXPECT_EQ(settings.stringList("login/ConfirmUserNames"), QStringList({"opr", "OPR"}));
  EXPECT_EQ(settings.stringList("login/EnterUserNames"), QStringList({"adm"}));
}

// A key present with an empty value counts as held, so the "adm" below is hidden and the list is
// empty.
TEST_F(SettingsFiles, AnEmptyValueStillOverridesTheFilesBelow) {
  const Settings settings({write("user.conf", "[login]\nEnterUserNames=\n"),
                           write("shipped.conf", "[login]\nEnterUserNames=adm\n")});
  EXPECT_TRUE(settings.contains("login/EnterUserNames"));
  EXPECT_EQ(settings.value("login/EnterUserNames").toString(), "");
  EXPECT_TRUE(settings.stringList("login/EnterUserNames").isEmpty());
}

// scripts/run adds COM1 in a [ports] group of its own at the end of a copy whose [ports] has
// none, so that every other line keeps its number: both groups are read.
TEST_F(SettingsFiles, AGroupWrittenTwiceIsReadAsOne) {
  // The quotes around /dev/pts/7 are gone once it is read back.
  const Settings settings({write("user.conf",
                                 "[ports]\nCOM2=/dev/ttyUSB1\n[safety]\nMaxMoveSeconds=5\n\n"
                                 "[ports]\nCOM1=\"/dev/pts/7\"\n")});
  EXPECT_EQ(settings.value("ports/COM1").toString(), QStringLiteral("/dev/pts/7"));
  EXPECT_EQ(settings.value("ports/COM2").toString(), QStringLiteral("/dev/ttyUSB1"));
  EXPECT_EQ(settings.value("safety/MaxMoveSeconds").toString(), QStringLiteral("5"));
}

TEST_F(SettingsFiles, AMissingFileIsEmpty) {
  const Settings below({missing(), write("shipped.conf", "[login]\nEnterUserNames=adm\n")});
  EXPECT_EQ(below.value("login/EnterUserNames").toString(), "adm");

  const Settings none({missing()});
  EXPECT_FALSE(none.value("login/EnterUserNames").isValid());
  EXPECT_TRUE(none.stringList("login/EnterUserNames").isEmpty());
  EXPECT_FALSE(QFile::exists(missing())) << "reading must not create the file";
}

// Unquoted items are trimmed and empty items dropped (A, B, D). A quoted item is kept whole, with
// its blanks (C) and even a comma (E).
TEST_F(SettingsFiles, ListsAreSplitAtCommasIntoExactNames) {
  const Settings settings({write("user.conf",
                                 "[login]\nA=opr, OPR\nB=opr,OPR\nC=\" opr\", OPR \nD=opr,,OPR,\n"
                                 "E=\"opr, OPR\"\nF=adm\n")});
  EXPECT_EQ(settings.stringList("login/A"), QStringList({"opr", "OPR"}));
  EXPECT_EQ(settings.stringList("login/B"), QStringList({"opr", "OPR"}));
  EXPECT_EQ(settings.stringList("login/C"), QStringList({" opr", "OPR"}));
  EXPECT_EQ(settings.stringList("login/D"), QStringList({"opr", "OPR"}));
  EXPECT_EQ(settings.stringList("login/E"), QStringList({"opr, OPR"}));
  EXPECT_EQ(settings.stringList("login/F"), QStringList({"adm"}));
}

// The environment is the process's own: each test puts back what it found.
class StandardFiles : public SettingsFiles {
 protected:
  // Records each variable that is set. One left unset keeps nullopt, so TearDown unsets it again
  // rather than leaving a test's value behind.
  void SetUp() override {
    for (auto& [name, value] : saved_) {
      if (qEnvironmentVariableIsSet(name)) {
        value = qgetenv(name);
      }
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        qputenv(name, *value);
      } else {
        qunsetenv(name);
      }
    }
  }

  static QString shippedBesideTheBinary() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kelvarin.conf");
  }

  // Each entry pairs a variable name with its value at SetUp, or nullopt when it was unset.
  std::pair<const char*, std::optional<QByteArray>> saved_[2] = {{"XDG_CONFIG_HOME", {}},
                                                                 {"XDG_CONFIG_DIRS", {}}};
};

// Relative and empty entries in XDG_CONFIG_DIRS are dropped, and a trailing slash does not double.
// The shipped file follows the system files, and the user file path is the first entry.
TEST_F(StandardFiles, FollowTheXdgVariablesInOrderThenTheShippedFile) {
  qputenv("XDG_CONFIG_HOME", "/srv/home-config");
  qputenv("XDG_CONFIG_DIRS", "/srv/one:relative/dir::/srv/two/");
  const QStringList files = Settings::standardFiles();
  ASSERT_GE(files.size(), 4);
  EXPECT_EQ(
      files.mid(0, 4),
      QStringList({"/srv/home-config/kelvarin/kelvarin.conf", "/srv/one/kelvarin/kelvarin.conf",
                   "/srv/two/kelvarin/kelvarin.conf", shippedBesideTheBinary()}));
  EXPECT_EQ(Settings::userFilePath(), files.front());
}

TEST_F(StandardFiles, DefaultToTheHomeConfigAndEtcXdgWhenUnsetEmptyOrRelative) {
  const QString home = QDir::homePath() + QStringLiteral("/.config/kelvarin/kelvarin.conf");
  // The three cases are unset, empty and relative, each applied to both variables.
  for (const char* value : {static_cast<const char*>(nullptr), "", "relative/config"}) {
    if (value == nullptr) {
      qunsetenv("XDG_CONFIG_HOME");
      qunsetenv("XDG_CONFIG_DIRS");
    } else {
      qputenv("XDG_CONFIG_HOME", value);
      qputenv("XDG_CONFIG_DIRS", value);
    }
    const QStringList files = Settings::standardFiles();
    ASSERT_GE(files.size(), 2) << (value ? value : "unset");
    EXPECT_EQ(files.at(0), home) << (value ? value : "unset");
    // An empty XDG_CONFIG_DIRS acts like an unset one and gives /etc/xdg, while a relative one is
    // dropped.
    if (value == nullptr || *value == '\0') {
      EXPECT_EQ(files.at(1), "/etc/xdg/kelvarin/kelvarin.conf") << (value ? value : "unset");
    } else {
      // A relative entry is skipped, leaving no system file at all.
      EXPECT_EQ(files.at(1), shippedBesideTheBinary());
    }
  }
}

// standard() reads the files found through the environment: COM1 comes from the user file, and
// COM2 from the system file because the user file lacks it.
TEST_F(StandardFiles, TheUserFileOverridesTheSystemFileFoundThroughTheEnvironment) {
  write("home/kelvarin/kelvarin.conf", "[ports]\nCOM1=/dev/ttyUSB0\n");
  write("system/kelvarin/kelvarin.conf", "[ports]\nCOM1=/dev/ttyS0\nCOM2=/dev/ttyS1\n");
  qputenv("XDG_CONFIG_HOME", dir_.filePath("home").toLocal8Bit());
  qputenv("XDG_CONFIG_DIRS", dir_.filePath("system").toLocal8Bit());
  const Settings settings = Settings::standard();
  EXPECT_EQ(settings.value("ports/COM1").toString(), "/dev/ttyUSB0");
  EXPECT_EQ(settings.value("ports/COM2").toString(), "/dev/ttyS1");
}

// Every switch of every file reads these words; anything else is refused, never guessed.
TEST(Switches, OneVocabularyForYesAndNo) {
  // Matching ignores case and surrounding blanks, as " yes " shows.
  for (const char* on : {"yes", "YES", "true", "True", "on", "ON", "1", " yes "}) {
    EXPECT_EQ(parseSwitch(QString::fromLatin1(on)), true) << on;
  }
  for (const char* off : {"no", "No", "false", "FALSE", "off", "Off", "0"}) {
    EXPECT_EQ(parseSwitch(QString::fromLatin1(off)), false) << off;
  }
  // Near misses such as "y", "01" or "yes please" give nullopt rather than either value.
  for (const char* neither : {"", "y", "n", "2", "01", "yes please", "enabled", "nein"}) {
    EXPECT_EQ(parseSwitch(QString::fromLatin1(neither)), std::nullopt) << neither;
  }
}

}  // namespace
