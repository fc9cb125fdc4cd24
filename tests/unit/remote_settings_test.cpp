// The [remote] group: one unit from one file (a system file's before the user's), a loopback
// address and port or nothing listens, a token hash required, the lease within its range.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "input/remote/RemoteSettings.h"
#include "platform/Credentials.h"

namespace {

// The escaped quotes go into the file around the value. LoopbackAddressesAsWritten checks that,
// once read, it passes LoginCredentials::wellFormedHash, so the other tests can vary Listen or the
// lease on their own.
const std::string kHash =
    "\"$argon2id$v=19$m=65536,t=2,p=1$JJ7vPWgXYGXXSUG1GE0cPQ$6ZprveUE5wy27t+"
    "rzcugqiAxwovWweTOqxUxZlyLRJE\"";

// Each test gets its own temporary folder, and files_ counts the write() calls in that test so
// that every file lands in a folder named by its name and number.
class RemoteSettingsFiles : public ::testing::Test {
 protected:
  // Each call writes a folder of its own: QSettings keeps what it read of a path, and a rewrite
  // of the same size within the same second would read as the old one.
  QString write(const char* name, const std::string& ini) {
    // The third call with name "user" gives <folder>/user-3/kelvarin.conf, because files_ is
    // incremented before it is used.
    QString path =
        dir_.filePath(QStringLiteral("%1-%2/kelvarin.conf").arg(QLatin1String(name)).arg(++files_));
    // QFile::open does not create folders, so the numbered folder is made first; without it the
    // open would fail.
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    // out closes when it leaves scope at the return, so the bytes are on disk before the caller
    // reads the file.
    out.write(ini.data(), static_cast<qint64>(ini.size()));
    return path;
  }
  // Only a user's file.
  RemoteOptionsRead readUser(const std::string& ini) {
    LoginFiles files;
    files.userFile = write("user", ini);
    // The system list names a file that is never written, so the user's group is the only one
    // read.
    files.systemFiles = {dir_.filePath("none/kelvarin.conf")};
    return readRemoteOptions(files);
  }

  QTemporaryDir dir_;
  int files_ = 0;
};

// Three user files, none with a usable Listen: none listens and none is reported. An absent or
// empty Listen is silence rather than a problem, even when a token hash is present.
TEST_F(RemoteSettingsFiles, AbsentListensOnNothingAndSaysNothing) {
  for (const std::string& ini :
       {std::string("[ports]\nCOM1=/dev/ttyS0\n"), std::string("[remote]\nListen=\n"),
        "[remote]\nTokenHash=" + kHash + "\n"}) {
    const RemoteOptionsRead read = readUser(ini);
    EXPECT_FALSE(read.options.listens()) << ini;
    EXPECT_TRUE(read.problems.isEmpty()) << ini << read.problems.join('|').toStdString();
  }
}

// Each accepted loopback form must come back with address and port as written, the lease from
// MoveLeaseMs, and no problem. The ports 1 and 65535 are the edges of the accepted range.
TEST_F(RemoteSettingsFiles, LoopbackAddressesAsWritten) {
  const struct {
    const char* listen;
    const char* address;
    std::uint16_t port;
  } cases[] = {{"127.0.0.1:4610", "127.0.0.1", 4610},
               {"127.1.2.3:1", "127.1.2.3", 1},
               {"[::1]:65535", "::1", 65535}};
  for (const auto& c : cases) {
    const RemoteOptionsRead read = readUser("[remote]\nListen=" + std::string(c.listen) +
                                            "\nTokenHash=" + kHash + "\nMoveLeaseMs=250\n");
    EXPECT_TRUE(read.problems.isEmpty()) << c.listen << read.problems.join('|').toStdString();
    // ASSERT ends this case on failure, so the field checks below never run against options that
    // do not listen.
    ASSERT_TRUE(read.options.listens()) << c.listen;
    EXPECT_EQ(read.options.address, QHostAddress(QString::fromLatin1(c.address)));
    EXPECT_EQ(read.options.port, c.port);
    EXPECT_EQ(read.options.lease.count(), 250);
    EXPECT_TRUE(LoginCredentials::wellFormedHash(read.options.tokenHash));
  }
}

// Each refused Listen gives exactly one problem that names the key, the group and the refused text
// and ends with its consequence. The list covers any-address and non-loopback forms, mapped or
// unbracketed IPv6, names, short or odd IPv4, absent, zero, signed or too-large ports, and a bare
// port.
TEST_F(RemoteSettingsFiles, AnythingButLoopbackIsRefusedAndNothingListens) {
  for (const char* listen : {"0.0.0.0:4610", "0.0.0.1:4610", "[::]:4610", "[::ffff:127.0.0.1]:4610",
                             "::1:4610", "localhost:4610", "127.1:4610", "127.0.0.999:4610",
                             "0x7f.0.0.1:4610", "127.0.0.1", "127.0.0.1:", "127.0.0.1:0",
                             "127.0.0.1:65536", "127.0.0.1:+80", "127.0.0.1.5:4610", "4610"}) {
    const RemoteOptionsRead read =
        readUser("[remote]\nListen=" + std::string(listen) + "\nTokenHash=" + kHash + "\n");
    EXPECT_FALSE(read.options.listens()) << listen;
    ASSERT_EQ(read.problems.size(), 1) << listen;
    EXPECT_TRUE(read.problems[0].startsWith("Listen under [remote] in ")) << listen;
    EXPECT_TRUE(read.problems[0].contains(QString::fromLatin1(listen))) << listen;
    EXPECT_TRUE(read.problems[0].endsWith("remote control listens on nothing")) << listen;
  }
}

// With a good Listen but no usable token hash, nothing listens and one problem says why; each case
// gives its hash line and words that problem must contain.
TEST_F(RemoteSettingsFiles, ListenWithoutAUsableTokenHashListensOnNothing) {
  const struct {
    std::string hashLine;
    const char* says;
  } cases[] = {
      {"", "is absent"},
      {"TokenHash=\n", "is absent"},
      {"TokenHash=s3cret-token\n", "is not a token hash made by kelvarin-passwd --token"},
      {"TokenHash=\"$argon2i$v=19$m=65536,t=2,p=1$JJ7vPWgXYGXXSUG1GE0cPQ$6Zprve\"\n",
       "is not a token hash"},
      {"TokenHash=\"$argon2id$v=19$m=1048576,t=2,p=1$JJ7vPWgXYGXXSUG1GE0cPQ$"
       "6ZprveUE5wy27t+rzcugqiAxwovWweTOqxUxZlyLRJE\"\n",
       "costs more to check"},
  };
  for (const auto& c : cases) {
    const RemoteOptionsRead read = readUser("[remote]\nListen=127.0.0.1:4610\n" + c.hashLine);
    EXPECT_FALSE(read.options.listens()) << c.hashLine;
    ASSERT_EQ(read.problems.size(), 1) << c.hashLine;
    EXPECT_TRUE(read.problems[0].contains(QString::fromLatin1(c.says)))
        << read.problems[0].toStdString();
    // Only the plain-text case holds "s3cret", so this catches a message that quotes the refused
    // value.
    EXPECT_FALSE(read.problems[0].contains("s3cret")) << "the value was shown";
  }
}

// Values below 200, above 5000, or not a plain integer are each reported once and replaced by
// 1000, and the line still listens. The second loop shows that 200 and 5000 themselves are
// accepted.
TEST_F(RemoteSettingsFiles, ALeaseOutOfRangeFallsBackToTheDefault) {
  for (const char* lease : {"199", "5001", "0", "-1", "1e3", "fast", "1000000"}) {
    const RemoteOptionsRead read = readUser("[remote]\nListen=127.0.0.1:4610\nTokenHash=" + kHash +
                                            "\nMoveLeaseMs=" + lease + "\n");
    EXPECT_TRUE(read.options.listens()) << lease;
    EXPECT_EQ(read.options.lease.count(), 1000) << lease;
    ASSERT_EQ(read.problems.size(), 1) << lease;
    EXPECT_TRUE(read.problems[0].startsWith("MoveLeaseMs under [remote] in ")) << lease;
  }
  for (const char* lease : {"200", "5000"}) {
    const RemoteOptionsRead read = readUser("[remote]\nListen=127.0.0.1:4610\nTokenHash=" + kHash +
                                            "\nMoveLeaseMs=" + lease + "\n");
    EXPECT_TRUE(read.problems.isEmpty()) << lease;
    EXPECT_EQ(read.options.lease.count(), std::stoi(lease));
  }
}

// The system file's [remote] group is taken whole when present, with no key drawn from the user's
// group; only when that group is absent does the user's group decide.
TEST_F(RemoteSettingsFiles, ASystemFilesGroupHoldsWhole) {
  LoginFiles files;
  // The administrator turned remote control off; a user's own group does not turn it on.
  files.systemFiles = {write("system", "[remote]\nListen=\n")};
  files.userFile = write("user", "[remote]\nListen=127.0.0.1:4610\nTokenHash=" + kHash + "\n");
  EXPECT_FALSE(readRemoteOptions(files).options.listens());

  // Nor does a user's key fill in one the system group lacks.
  files.systemFiles = {write("system2", "[remote]\nListen=127.0.0.1:4610\n")};
  const RemoteOptionsRead read = readRemoteOptions(files);
  EXPECT_FALSE(read.options.listens());
  // The one problem comes from the system group, which has Listen but no hash, so it names the
  // system file's path.
  ASSERT_EQ(read.problems.size(), 1);
  EXPECT_TRUE(read.problems[0].contains(files.systemFiles[0]));

  // With no system group the user's holds.
  files.systemFiles = {write("system3", "[ports]\nCOM1=/dev/ttyS0\n")};
  // A system file with no [remote] group leaves the decision to the user's group.
  EXPECT_TRUE(readRemoteOptions(files).options.listens());
}

}  // namespace
