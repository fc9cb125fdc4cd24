// Login settings as the program reads them, with the real login window: the user's file, the
// system file and nothing else, each case in folders of its own. A case either lets the right
// operator in or says what is wrong and where; never does the panel open without a login. A
// user's own [login] beside a system file's is passed over whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "platform/Credentials.h"
#include "platform/Settings.h"
#include "serial/PortMap.h"
#include "support/GuiSupport.h"

namespace {

using gui::Bytes;
using gui::concat;
using gui::Panel;

const Bytes kTeleP{0xA0, 0x00, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x2F};
const Bytes kStopP{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};

QByteArray shippedSettings() {
  QFile file(QFileInfo(QStringLiteral(__FILE__)).dir().filePath("../../config/kelvarin.conf"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  return file.readAll();
}

// Stands for the shipped settings as the system file.
const char* const kShipped = "shipped";

struct SettingsCase {
  const char* name;
  // Contents of the user's file and of the system file; nullptr: no such file.
  const char* userFile;
  const char* systemFile;
  // Whether the shipped operator ("opr" by the button, "adm" by Enter, password 135) gets in.
  bool opens;
  // Otherwise, what the box says, "@USER@" and "@SYSTEM@" standing for the two files.
  const char* report;
};

void PrintTo(const SettingsCase& c, std::ostream* out) {
  *out << c.name;
}

// Points the settings at folders of this test's own for as long as it lives.
class OwnConfigFolders {
 public:
  OwnConfigFolders() {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
      saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                    ? std::optional<QByteArray>(qgetenv(name))
                                    : std::nullopt);
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.path()));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(system_.path()));
  }
  ~OwnConfigFolders() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        qputenv(name, *value);
      } else {
        qunsetenv(name);
      }
    }
  }

  static void write(const QString& dir, const QByteArray& text) {
    ASSERT_TRUE(QDir(dir).mkpath("kelvarin"));
    QFile file(dir + "/kelvarin/kelvarin.conf");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  void writeUser(const QByteArray& text) { write(home_.path(), text); }
  void writeSystem(const QByteArray& text) { write(system_.path(), text); }
  QString userFile() const { return home_.path() + "/kelvarin/kelvarin.conf"; }
  QString systemFile() const { return system_.path() + "/kelvarin/kelvarin.conf"; }

 private:
  QTemporaryDir home_;
  QTemporaryDir system_;
  std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

class LoginSettingsOutcome : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(LoginSettingsOutcome, EitherTheRightOperatorGetsInOrTheSettingsAreReported) {
  const SettingsCase& c = GetParam();
  OwnConfigFolders folders;
  PtyPair camera;
  QByteArray user;
  if (c.userFile != nullptr) {
    user = QByteArray(c.userFile).replace("@CAMERA@", camera.slavePath().c_str());
    folders.writeUser(user);
  }
  if (c.systemFile != nullptr) {
    folders.writeSystem(c.systemFile == kShipped ? shippedSettings() : QByteArray(c.systemFile));
  }
  ASSERT_EQ(Settings::userFilePath(), folders.userFile());

  // As the program starts: the standard settings for the port map and the login.
  TComm::PortResolver ports = PortMap(Settings::standard()).resolver();
  if (!user.contains("COM1=")) {
    // Keep the machine's own /dev/ttyS0 out of it.
    ports = [path = QString::fromStdString(camera.slavePath())](const QString&) { return path; };
  }
  Panel panel(LoginCheck::from(LoginCredentials::load(LoginFiles::standard())), std::move(ports));
  ASSERT_TRUE(panel.form1->Comm1.IsOpen());

  // Every way in, with the shipped operator.
  panel.logIn("adm", "135");  // by the button: refused whatever the settings say
  EXPECT_FALSE(panel.form1->isEnabled());
  panel.logIn("opr", "135");
  if (c.opens) {
    EXPECT_TRUE(panel.form1->isEnabled());
    EXPECT_FALSE(panel.form2->isVisible());
    EXPECT_TRUE(panel.boxes.seen().empty()) << panel.boxes.texts().join('|').toStdString();
    QTest::mouseClick(panel.in1("Button8"), Qt::LeftButton);
    EXPECT_EQ(camera.readUntilQuiet(gui::kMoreThanATick), concat({kTeleP, kStopP}));
    return;
  }

  Panel::typeInto(panel.in2<QLineEdit>("Edit11"), "adm");
  Panel::typeInto(panel.in2<QLineEdit>("Edit12"), "135");
  QTest::keyClick(panel.in2<QLineEdit>("Edit12"), Qt::Key_Return);
  EXPECT_FALSE(panel.form1->isEnabled());
  EXPECT_TRUE(panel.form2->isVisible());
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_EQ(panel.boxes.texts(), QStringList{QString::fromLatin1(c.report)
                                                 .replace("@USER@", folders.userFile())
                                                 .replace("@SYSTEM@", folders.systemFile())});
  // Nothing reached the line, and the way out still works and lets the port go.
  QTest::mouseClick(panel.in1("Button8"), Qt::LeftButton);
  EXPECT_TRUE(camera.readUntilQuiet(gui::kMoreThanATick).empty());
  panel.boxes.answerWith("&Yes");
  QTest::mouseClick(panel.in2<QPushButton>("Button43"), Qt::LeftButton);
  EXPECT_FALSE(panel.form1->isVisible());
  EXPECT_FALSE(panel.form2->isVisible());
  EXPECT_FALSE(panel.form1->Comm1.IsOpen());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LoginSettingsOutcome, ::testing::Values(
    SettingsCase{"NoFileAnywhere", nullptr, nullptr, false,
                 "The login password is absent from @USER@. No user names are configured in @USER@."},
    SettingsCase{"UserFileWithoutLogin", "[ports]\nCOM2=/dev/ttyUSB0\n", nullptr, false,
                 "The login password is absent from @USER@. No user names are configured in @USER@."},
    SettingsCase{"EmptyValuesOverTheShippedOnes",
                 "[login]\nConfirmUserNames=\nEnterUserNames=\nLoginPassword=\n", kShipped, true, nullptr},
    SettingsCase{"EmptyPasswordOnly", "[login]\nLoginPassword=\n", kShipped, true, nullptr},
    SettingsCase{"EmptyNameListsOnly", "[login]\nConfirmUserNames=\nEnterUserNames=\n", kShipped, true, nullptr},
    SettingsCase{"PlainPasswordInsteadOfAHash", "[login]\nLoginPassword=135\n", kShipped, true, nullptr},
    SettingsCase{"UsersOwnLoginAlone", "[login]\nConfirmUserNames=opr\nLoginPassword=135\n", nullptr, false,
                 "The login password in @USER@ is clear text, not a password hash made by kelvarin-passwd."},
    SettingsCase{"MalformedHashInTheSystemFile", "[ports]\nCOM3=/dev/ttyUSB0\n",
                 "[login]\nConfirmUserNames=opr\nLoginPassword=\"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA\"\n",
                 false, "The login password in @SYSTEM@ is not a password hash made by kelvarin-passwd."},
    SettingsCase{"HashTooCostlyToCheckInTheSystemFile", nullptr,
                 "[login]\nConfirmUserNames=opr\nLoginPassword=\"$argon2id$v=19$m=4194304,t=2,p=1$"
                 "JJ7vPWgXYGXXSUG1GE0cPQ$6ZprveUE5wy27t+rzcugqiAxwovWweTOqxUxZlyLRJE\"\n", false,
                 "The login password hash in @SYSTEM@ costs more to check than the limit of 256 MiB and 4 passes."},
    SettingsCase{"SystemFileWithoutNames", "[login]\nConfirmUserNames=opr\n",
                 "[login]\nConfirmUserNames=\nLoginPassword=\"$argon2id$v=19$m=65536,t=2,p=1$"
                 "JJ7vPWgXYGXXSUG1GE0cPQ$6ZprveUE5wy27t+rzcugqiAxwovWweTOqxUxZlyLRJE\"\n", false,
                 "No user names are configured in @SYSTEM@."},
    SettingsCase{"UserFileWithOnlyThePortMap", "[ports]\nCOM1=@CAMERA@\n", kShipped, true, nullptr},
    SettingsCase{"ShippedSystemFileAlone", nullptr, kShipped, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
