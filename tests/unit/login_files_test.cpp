// Where the login comes from and what a faulty one reports. The [login] group is one unit from
// one file: a system file's before the user's, the user's before the shipped default; a fault
// names the file that holds it and says what it is, never the password value.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "platform/Credentials.h"
#include "platform/Settings.h"
#include "support/CheapHash.h"

// Readable failures: gtest finds these through the argument's namespace.
void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace {

// The shipped hash of "135" with the cost it was made with, in quotes as the file holds it.
std::string hashWithCost(const std::string& cost) {
  return "\"$argon2id$v=19$" + cost +
         "$JJ7vPWgXYGXXSUG1GE0cPQ$6ZprveUE5wy27t+rzcugqiAxwovWweTOqxUxZlyLRJE\"";
}
const std::string kGood = hashWithCost("m=65536,t=2,p=1");

// Writes one settings file in the case's own folder; an empty text writes nothing.
class Folder {
 public:
  QString file(const char* name, const std::string& ini) const {
    QString path = dir_.filePath(QString::fromLatin1(name) + "/kelvarin/kelvarin.conf");
    if (!ini.empty()) {
      EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
      QFile out(path);
      EXPECT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(ini.data(), static_cast<qint64>(ini.size()));
    }
    return path;
  }
  // Lets every user reach the files (the folder is the owner's alone at first).
  bool openToAll() const { return ::chmod(qPrintable(dir_.path()), 0755) == 0; }

 private:
  QTemporaryDir dir_;
};

// Runs `work` in a child process as the user nobody and returns what it returned; empty when the
// child could not drop to nobody or did not finish. Root reads any file whatever its mode, so a
// case about an unreadable file needs a user the mode applies to.
std::optional<std::string> asNobody(const std::function<std::string()>& work) {
  const passwd* nobody = ::getpwnam("nobody");
  int fds[2];
  if (nobody == nullptr || ::pipe(fds) != 0) {
    return std::nullopt;
  }
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0 ||
        ::geteuid() != uid) {
      ::_exit(2);
    }
    const std::string answer = work();
    const bool whole =
        ::write(fds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(whole ? 0 : 3);
  }
  ::close(fds[1]);
  std::string answer;
  char chunk[512];
  for (ssize_t n = 0; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
    answer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return answer;
}

// Collects what goes to standard error through Qt's warnings while it lives.
class Warnings {
 public:
  Warnings() {
    lines().clear();
    previous_ = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; });
  }
  ~Warnings() { qInstallMessageHandler(previous_); }
  static QStringList& lines() {
    static QStringList seen;
    return seen;
  }

 private:
  QtMessageHandler previous_;
};

enum class Named { System, User, Shipped };

struct FaultCase {
  const char* label;
  std::string system;  // file contents; empty: no such file
  std::string user;
  std::string shipped;
  Named administrators;   // named when no file holds [login]
  Named named;            // the file the report names
  const char* sentences;  // with @ standing for the file named
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.label;
}

class LoginFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LoginFaults, NameTheFileAndSayWhatIsWrong) {
  const FaultCase& c = GetParam();
  Folder folder;
  LoginFiles files{{folder.file("system", c.system)},
                   folder.file("user", c.user),
                   {folder.file("shipped", c.shipped)},
                   {}};
  const QString paths[] = {files.systemFiles.front(), files.userFile, files.shippedFiles.front()};
  files.administratorsFile = paths[static_cast<int>(c.administrators)];
  const QString named = paths[static_cast<int>(c.named)];

  const LoginCredentials credentials = LoginCredentials::load(files);
  EXPECT_FALSE(credentials.usable());
  EXPECT_FALSE(credentials.accepts(LoginPath::Confirm, "opr", "135"));
  EXPECT_EQ(credentials.file(), named);
  EXPECT_EQ(QString::fromStdString(credentials.fault()),
            QString::fromLatin1(c.sentences).replace('@', named));
}

// clang-format off
const std::string kNames = "[login]\nConfirmUserNames=opr\nEnterUserNames=adm\n";
const std::string kPortsOnly = "[ports]\nCOM1=/dev/ttyUSB0\n";

INSTANTIATE_TEST_SUITE_P(Table, LoginFaults, ::testing::Values(
    FaultCase{"password_absent_from_the_system_file", kNames, kPortsOnly, "",
              Named::System, Named::System, "The login password is absent from @."},
    FaultCase{"password_empty", kNames + "LoginPassword=\n", "", "",
              Named::System, Named::System, "The login password is absent from @."},
    FaultCase{"clear_text_never_echoed", kNames + "LoginPassword=Q7zq-135\n", "", "",
              Named::System, Named::System,
              "The login password in @ is clear text, not a password hash made by kelvarin-passwd."},
    FaultCase{"malformed_argon2id",
              kNames + "LoginPassword=\"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA\"\n", "", "",
              Named::System, Named::System,
              "The login password in @ is not a password hash made by kelvarin-passwd."},
    FaultCase{"another_kind_of_hash",
              kNames + "LoginPassword=\"$2y$10$abcdefghijklmnopqrstuuQ7zqQ7zqQ7zqQ7zqQ7zqQ7zqQ7zq\"\n",
              "", "", Named::System, Named::System,
              "The login password in @ is not a password hash made by kelvarin-passwd."},
    FaultCase{"too_much_memory", kNames + "LoginPassword=" + hashWithCost("m=4194304,t=2,p=1") + "\n",
              "", "", Named::System, Named::System,
              "The login password hash in @ costs more to check than the limit of 256 MiB and 4 passes."},
    FaultCase{"too_many_passes", kNames + "LoginPassword=" + hashWithCost("m=65536,t=5,p=1") + "\n",
              "", "", Named::System, Named::System,
              "The login password hash in @ costs more to check than the limit of 256 MiB and 4 passes."},
    FaultCase{"no_user_names",
              "[login]\nConfirmUserNames=\nEnterUserNames=\nLoginPassword=" + kGood + "\n", "", "",
              Named::System, Named::System, "No user names are configured in @."},
    FaultCase{"password_and_names_absent", "[login]\nSomethingElse=1\n", "", "",
              Named::System, Named::System,
              "The login password is absent from @. No user names are configured in @."},
    FaultCase{"in_the_users_file_without_a_system_login",
              "[ports]\nCOM2=/dev/ttyUSB1\n", "[login]\nEnterUserNames=me\nLoginPassword=mine\n", "",
              Named::System, Named::User,
              "The login password in @ is clear text, not a password hash made by kelvarin-passwd."},
    FaultCase{"in_the_shipped_default", "", "", "[login]\nConfirmUserNames=opr\n",
              Named::User, Named::Shipped, "The login password is absent from @."},
    FaultCase{"nowhere_installed_names_the_system_file", "", kPortsOnly, "",
              Named::System, Named::System,
              "The login password is absent from @. No user names are configured in @."},
    FaultCase{"nowhere_in_a_build_tree_names_the_users_file", "", "", "",
              Named::User, Named::User,
              "The login password is absent from @. No user names are configured in @."}),
    [](const auto& info) { return std::string(info.param.label); });
// clang-format on

TEST(LoginSource, AUsersOwnLoginIsIgnoredBesideASystemOne) {
  Folder folder;
  const QString system = folder.file("system", kNames + "LoginPassword=" + kGood + "\n");
  const QString user =
      folder.file("user", "[login]\nConfirmUserNames=me\nEnterUserNames=me\nLoginPassword=\"" +
                              cheapHash("mine").toStdString() + "\"\n[ports]\nCOM1=/dev/ttyUSB0\n");
  const Warnings warnings;
  const LoginCredentials credentials =
      LoginCredentials::load(LoginFiles{{system}, user, {folder.file("shipped", "")}, user});

  EXPECT_EQ(credentials.file(), system);
  for (const LoginPath path : {LoginPath::Confirm, LoginPath::Enter}) {
    EXPECT_FALSE(credentials.accepts(path, "me", "mine"));
    EXPECT_FALSE(credentials.accepts(path, "me", "135"));
  }
  EXPECT_FALSE(credentials.accepts(LoginPath::Confirm, "opr", "mine"));
  EXPECT_TRUE(credentials.accepts(LoginPath::Confirm, "opr", "135"));
  EXPECT_TRUE(credentials.accepts(LoginPath::Enter, "adm", "135"));
  EXPECT_EQ(credentials.notices(),
            QStringList{"The [login] group in " + user + " is ignored: the system file " + system +
                        " sets the login"});
  EXPECT_TRUE(Warnings::lines().isEmpty()) << "said in the start's report, not on its own";
}

// Two [login] groups in the file read (a printed group appended to a file that had one): each
// later one is reported, with the line of the first.
TEST(LoginSource, ASecondLoginGroupIsReportedAsADuplicate) {
  Folder folder;
  const QString user = folder.file("user", kNames + "LoginPassword=" + kGood + "\n[ports]\n" +
                                               kNames + "LoginPassword=" + kGood + "\n");
  const LoginCredentials credentials =
      LoginCredentials::load(LoginFiles{{}, user, {folder.file("shipped", "")}, user});
  EXPECT_EQ(credentials.notices(),
            QStringList{user + " line 6: a second [login] group (the first is at line 1); the "
                               "login must be one group: delete the older one"});
}

// The shipped password is told apart from any other, whichever file holds it.
TEST(LoginSource, TheShippedPasswordIsKnownWhereverItIs) {
  Folder folder;
  const QString shipped = folder.file("shipped", kNames + "LoginPassword=" + kGood + "\n");
  const QString system = folder.file("system", kNames + "LoginPassword=" + kGood + "\n");
  const QString user =
      folder.file("user", kNames + "LoginPassword=\"" + cheapHash("mine").toStdString() + "\"\n");
  const LoginCredentials asShipped =
      LoginCredentials::load(LoginFiles{{system}, user, {shipped}, system});
  EXPECT_TRUE(asShipped.shippedPassword());
  EXPECT_EQ(asShipped.ownLoginFile(), system);
  const LoginCredentials own = LoginCredentials::load(LoginFiles{{}, user, {shipped}, user});
  EXPECT_FALSE(own.shippedPassword());
  const LoginCredentials fromShipped =
      LoginCredentials::load(LoginFiles{{}, folder.file("none", ""), {shipped}, user});
  EXPECT_TRUE(fromShipped.shippedPassword());
  EXPECT_EQ(fromShipped.ownLoginFile(), user) << "the shipped file is not the one to edit";
}

// A system file the panel cannot read may hold the administrator's login: the user's own
// [login] must not take its place.
TEST(LoginSource, ASystemFileThatCannotBeReadLetsNobodyIn) {
  Folder folder;
  const QString user = folder.file("user", "[login]\nConfirmUserNames=me\nLoginPassword=\"" +
                                               cheapHash("mine").toStdString() + "\"\n");
  const QString system = folder.file("system", kNames + "LoginPassword=" + kGood + "\n");
  const QString shipped = folder.file("shipped", kNames + "LoginPassword=" + kGood + "\n");
  struct Blocker {
    const char* name;
    std::function<bool()> apply;
    bool unprivileged;  // the load must run as a user the file's mode applies to
  };
  const Blocker blockers[] = {
      {"no read permission", [&] { return ::chmod(qPrintable(system), 0) == 0; }, true},
      {"a folder where the file should be",
       [&] { return QFile::remove(system) && QDir().mkpath(system); }, false},
  };
  // What the panel would make of the files, in one line to compare.
  const auto load = [&] {
    const LoginCredentials credentials =
        LoginCredentials::load(LoginFiles{{system}, user, {shipped}, system});
    const auto yes = [](bool b) { return b ? "yes" : "no"; };
    return std::string("usable ") + yes(credentials.usable()) + ", me/mine " +
           yes(credentials.accepts(LoginPath::Confirm, "me", "mine")) + ", opr/135 " +
           yes(credentials.accepts(LoginPath::Confirm, "opr", "135")) + ", file " +
           credentials.file().toStdString() + ", fault: " + credentials.fault();
  };
  const std::string refused = "usable no, me/mine no, opr/135 no, file " + system.toStdString() +
                              ", fault: The login settings in " + system.toStdString() +
                              " cannot be read.";
  ASSERT_TRUE(folder.openToAll());
  // Unblocked, the same user reads the system file: the block is what refuses it below.
  const std::string read =
      "usable yes, me/mine no, opr/135 yes, file " + system.toStdString() + ", fault: ";
  EXPECT_EQ(::geteuid() == 0 ? asNobody(load) : load(), read);
  for (const Blocker& blocker : blockers) {
    SCOPED_TRACE(blocker.name);
    ASSERT_TRUE(blocker.apply());
    if (blocker.unprivileged && ::geteuid() == 0) {
      EXPECT_EQ(asNobody(load), refused);
    } else {
      EXPECT_EQ(load(), refused);
    }
  }
}

TEST(LoginSource, AUsersEmptyLoginCannotUnsetTheSystemOne) {
  Folder folder;
  const QString system = folder.file("system", kNames + "LoginPassword=" + kGood + "\n");
  const QString user = folder.file("user", "[login]\nLoginPassword=\nConfirmUserNames=\n");
  const Warnings warnings;
  const LoginCredentials credentials = LoginCredentials::load(LoginFiles{{system}, user, {}, user});
  EXPECT_TRUE(credentials.usable());
  EXPECT_TRUE(credentials.accepts(LoginPath::Confirm, "opr", "135"));
  EXPECT_EQ(credentials.notices().size(), 1);
}

TEST(LoginSource, TheUsersLoginHoldsWholeWhenNoSystemFileHasOne) {
  Folder folder;
  // The second system file has no login either; the shipped default has one, below the user's.
  const QString first = folder.file("system1", kPortsOnly);
  const QString user = folder.file("user", "[login]\nEnterUserNames=me\nLoginPassword=\"" +
                                               cheapHash("mine").toStdString() + "\"\n");
  const QString shipped = folder.file("shipped", kNames + "LoginPassword=" + kGood + "\n");
  const Warnings warnings;
  const LoginCredentials credentials = LoginCredentials::load(
      LoginFiles{{first, folder.file("system2", "")}, user, {shipped}, first});
  EXPECT_EQ(credentials.file(), user);
  EXPECT_TRUE(credentials.accepts(LoginPath::Enter, "me", "mine"));
  // One unit: the shipped names do not fill in the user's missing ConfirmUserNames.
  EXPECT_TRUE(credentials.confirmUserNames().isEmpty());
  EXPECT_FALSE(credentials.accepts(LoginPath::Confirm, "opr", "135"));
  EXPECT_TRUE(Warnings::lines().isEmpty());
}

TEST(LoginSource, ALaterSystemFileStillComesBeforeTheUsers) {
  Folder folder;
  const QString second = folder.file("system2", kNames + "LoginPassword=" + kGood + "\n");
  const QString user = folder.file("user", "[login]\nEnterUserNames=me\nLoginPassword=\"" +
                                               cheapHash("mine").toStdString() + "\"\n");
  const Warnings warnings;
  const LoginCredentials credentials = LoginCredentials::load(
      LoginFiles{{folder.file("system1", kPortsOnly), second}, user, {}, user});
  EXPECT_EQ(credentials.file(), second);
  EXPECT_FALSE(credentials.accepts(LoginPath::Enter, "me", "mine"));
  EXPECT_TRUE(credentials.accepts(LoginPath::Enter, "adm", "135"));
  EXPECT_EQ(credentials.notices().size(), 1);
}

// The environment is the process's own: the test puts back what it found.
class StandardLoginFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto& [name, value] : saved_) {
      if (qEnvironmentVariableIsSet(name)) {
        value = qgetenv(name);
      }
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("home")));
    qputenv("XDG_CONFIG_DIRS",
            QFile::encodeName(dir_.filePath("one") + ":" + dir_.filePath("two")));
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

  QTemporaryDir dir_;
  std::pair<const char*, std::optional<QByteArray>> saved_[2] = {{"XDG_CONFIG_HOME", {}},
                                                                 {"XDG_CONFIG_DIRS", {}}};
};

TEST_F(StandardLoginFiles, NameTheUsersFileUntilASystemFileIsThere) {
  const QString user = dir_.filePath("home/kelvarin/kelvarin.conf");
  const QString one = dir_.filePath("one/kelvarin/kelvarin.conf");
  const QString two = dir_.filePath("two/kelvarin/kelvarin.conf");
  LoginFiles files = LoginFiles::standard();
  EXPECT_EQ(files.systemFiles, QStringList({one, two}));
  EXPECT_EQ(files.userFile, user);
  // The test program runs from the build tree, with no shipped default under ../share.
  EXPECT_EQ(files.administratorsFile, user);

  ASSERT_TRUE(QDir().mkpath(QFileInfo(two).path()));
  QFile(two).open(QIODevice::WriteOnly);
  files = LoginFiles::standard();
  EXPECT_EQ(files.administratorsFile, two);
}

}  // namespace
