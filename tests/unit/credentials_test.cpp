/*
 * Tests the login credential rules. A table of encoded argon2id strings fixes which hashes
 * wellFormedHash accepts. A table of attempts checks the shipped settings file's user names and
 * password. Fixtures built from INI text show how load and accepts treat a missing hash, empty
 * name lists, quoting and text encoding. Each parameterized suite has a PrintTo overload so a
 * failing row is named rather than dumped. LoginSettings writes every INI to a new numbered file,
 * so several Settings in one test never share a file.
 */
#include "platform/Credentials.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <array>
#include <string>

#include "platform/Settings.h"
#include "support/CheapHash.h"

namespace {

// A canonical 16-byte salt and 32-byte hash in unpadded base64, as libsodium writes them.
const std::string kSalt = "JJ7vPWgXYGXXSUG1GE0cPQ";
const std::string kHash = "6ZprveUE5wy27t+rzcugqiAxwovWweTOqxUxZlyLRJE";

// Assembles "$argon2id$v=19$" followed by params, "$", the salt, "$" and the hash. Most rows
// change only one field, so the row shows which part the check rejects.
std::string encoded(const std::string& params, const std::string& salt = kSalt,
                    const std::string& hash = kHash) {
  return "$argon2id$v=19$" + params + "$" + salt + "$" + hash;
}

// One row: a label printed on failure, the candidate string, and whether wellFormedHash must
// accept it.
struct HashCase {
  const char* what;
  std::string text;
  bool wellFormed;
};

// Found by argument-dependent lookup, gtest uses this to name a parameter in its output instead of
// printing raw bytes.
void PrintTo(const HashCase& c, std::ostream* os) {
  *os << c.what;
}

class HashShape : public ::testing::TestWithParam<HashCase> {};

// Only shape and bounds are judged here; nothing is verified. The rows set m from 8 to 262144 with
// 262145 refused, t from 1 to 4, and p exactly 1, in fixed order with no leading zeros. A 48-byte
// hash passes: kHash plus 21 of its characters is 43 + 21 = 64 base64 characters. A 20-character
// salt, which is 15 bytes, fails.
TEST_P(HashShape, DecidesWhetherTheHashMayBeVerified) {
  EXPECT_EQ(LoginCredentials::wellFormedHash(GetParam().text), GetParam().wellFormed)
      << GetParam().text;
}

// Nothing is put before a temporary string here (`"*" + s.substr(1)`): GCC 12 at -O3 warns on
// that insert (-Wrestrict, a false positive), and the macro builds this list twice.
INSTANTIATE_TEST_SUITE_P(
    Table, HashShape,
    ::testing::Values(
        HashCase{"interactive", encoded("m=65536,t=2,p=1"), true},
        HashCase{"at both limits", encoded("m=262144,t=4,p=1"), true},
        HashCase{"cheapest", encoded("m=8,t=1,p=1"), true},
        HashCase{"48-byte hash", encoded("m=8,t=1,p=1", kSalt, kHash + kHash.substr(0, 21)), true},
        HashCase{"argon2i", "$argon2i$v=19$m=65536,t=2,p=1$" + kSalt + "$" + kHash, false},
        HashCase{"capitals", "$ARGON2ID$v=19$m=65536,t=2,p=1$" + kSalt + "$" + kHash, false},
        HashCase{"v=16", "$argon2id$v=16$m=65536,t=2,p=1$" + kSalt + "$" + kHash, false},
        HashCase{"no version", "$argon2id$m=65536,t=2,p=1$" + kSalt + "$" + kHash, false},
        HashCase{"m one over 256 MiB", encoded("m=262145,t=2,p=1"), false},
        HashCase{"m 4 GiB", encoded("m=4194304,t=2,p=1"), false},
        HashCase{"m below 8 KiB", encoded("m=7,t=1,p=1"), false},
        HashCase{"m zero", encoded("m=0,t=2,p=1"), false},
        HashCase{"m leading zero", encoded("m=065536,t=2,p=1"), false},
        HashCase{"m negative", encoded("m=-1,t=2,p=1"), false},
        HashCase{"m past 32 bits", encoded("m=99999999999,t=2,p=1"), false},
        HashCase{"t=5", encoded("m=65536,t=5,p=1"), false},
        HashCase{"t huge", encoded("m=65536,t=4294967295,p=1"), false},
        HashCase{"t zero", encoded("m=65536,t=0,p=1"), false},
        HashCase{"p=2", encoded("m=65536,t=2,p=2"), false},
        HashCase{"p=0", encoded("m=65536,t=2,p=0"), false},
        HashCase{"parameters out of order", encoded("t=2,m=65536,p=1"), false},
        HashCase{"blank in parameters", encoded("m=65536, t=2,p=1"), false},
        HashCase{"no salt", "$argon2id$v=19$m=65536,t=2,p=1$" + kHash, false},
        HashCase{"empty hash", encoded("m=65536,t=2,p=1", kSalt, ""), false},
        HashCase{"no parameters", "$argon2id$v=19$" + kSalt + "$" + kHash, false},
        HashCase{"salt of 15 bytes", encoded("m=65536,t=2,p=1", kSalt.substr(0, 20)), false},
        HashCase{"hash of 15 bytes", encoded("m=65536,t=2,p=1", kSalt, "AAAAAAAAAAAAAAAAAAAA"),
                 false},
        HashCase{"padded base64", encoded("m=65536,t=2,p=1", kSalt + "=="), false},
        HashCase{"foreign character",
                 encoded("m=65536,t=2,p=1", kSalt, std::string("*").append(kHash, 1)), false},
        HashCase{"url-safe base64",
                 encoded("m=65536,t=2,p=1", kSalt, std::string("-").append(kHash, 1)), false},
        HashCase{"unused bits set", encoded("m=65536,t=2,p=1", kSalt.substr(0, 21) + "R"), false},
        HashCase{"dangling digit", encoded("m=65536,t=2,p=1", kSalt, kHash + "AB"), false},
        HashCase{"longer than libsodium's buffer",
                 encoded("m=8,t=1,p=1", kSalt + kSalt + "AAAAAAAAAAAAAAAAAAAAAA", kHash), false},
        HashCase{"empty", "", false},
        HashCase{"leading blank", std::string(" ").append(encoded("m=65536,t=2,p=1")), false},
        HashCase{"trailing blank", encoded("m=65536,t=2,p=1") + " ", false},
        HashCase{"trailing newline", encoded("m=65536,t=2,p=1") + "\n", false},
        HashCase{"trailing field", encoded("m=65536,t=2,p=1") + "$AAAA", false},
        HashCase{"the password itself", "135", false}));

// The shipped settings, from the source tree.
QString shippedConfig() {
  // Resolves from this source file's own directory up two levels to config/, so the test reads the
  // settings in the source tree rather than an installed copy.
  return QFileInfo(QStringLiteral(__FILE__))
      .dir()
      .filePath(QStringLiteral("../../config/kelvarin.conf"));
}

// One login attempt: the path taken, the name and password typed, and whether it must be accepted.
struct Attempt {
  LoginPath path;
  const char* userName;
  const char* password;
  bool accepted;
};

void PrintTo(const Attempt& a, std::ostream* os) {
  *os << (a.path == LoginPath::Confirm ? "Confirm " : "Enter ") << '"' << a.userName << "\" \""
      << a.password << '"';
}

class ShippedLogin : public ::testing::TestWithParam<Attempt> {
 protected:
  // Runs once before the suite. A missing file fails there with its path, instead of every row
  // failing on empty credentials.
  static void SetUpTestSuite() {
    ASSERT_TRUE(QFile::exists(shippedConfig())) << shippedConfig().toStdString();
  }
};

TEST(ShippedSettings, HoldTheDesignedNamesAndAUsableHash) {
  const auto credentials = LoginCredentials::load(Settings({shippedConfig()}));
  EXPECT_TRUE(credentials.usable());
  EXPECT_EQ(credentials.confirmUserNames(), QStringList({"opr", "OPR"}));
  EXPECT_EQ(credentials.enterUserNames(), QStringList({"adm"}));
}

// The rows show that name lists are per path: adm is accepted only on Enter, and opr or OPR only
// on Confirm. Names and password are compared exactly, with no trimming or case folding, so "Opr",
// " opr" and "135 " are refused.
TEST_P(ShippedLogin, AcceptsOnlyTheRightNameForThePathAndTheExactPassword) {
  const auto credentials = LoginCredentials::load(Settings({shippedConfig()}));
  const Attempt& a = GetParam();
  EXPECT_EQ(
      credentials.accepts(a.path, QString::fromUtf8(a.userName), QString::fromUtf8(a.password)),
      a.accepted);
}

INSTANTIATE_TEST_SUITE_P(Table, ShippedLogin,
                         ::testing::Values(Attempt{LoginPath::Confirm, "opr", "135", true},
                                           Attempt{LoginPath::Confirm, "OPR", "135", true},
                                           Attempt{LoginPath::Enter, "adm", "135", true},
                                           Attempt{LoginPath::Confirm, "adm", "135", false},
                                           Attempt{LoginPath::Enter, "opr", "135", false},
                                           Attempt{LoginPath::Enter, "OPR", "135", false},
                                           Attempt{LoginPath::Confirm, "Opr", "135", false},
                                           Attempt{LoginPath::Confirm, " opr", "135", false},
                                           Attempt{LoginPath::Confirm, "opr ", "135", false},
                                           Attempt{LoginPath::Confirm, "", "135", false},
                                           Attempt{LoginPath::Confirm, "opr", "135 ", false},
                                           Attempt{LoginPath::Confirm, "opr", " 135", false},
                                           Attempt{LoginPath::Enter, "adm", "136", false},
                                           Attempt{LoginPath::Confirm, "opr", "", false}));

// Settings from INI text written to a file of its own. Fixture hashes are made at libsodium's
// smallest cost, which the check allows, so that verifying them is quick.
class LoginSettings : public ::testing::Test {
 protected:
  // ++files_ numbers the files 1, 2, 3 and so on. The file is closed before Settings is built, so
  // all its text is written out when it is read.
  Settings settingsFrom(const QByteArray& ini) {
    const QString path = dir_.filePath(QStringLiteral("kelvarin%1.conf").arg(++files_));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ini);
    file.close();
    return Settings({path});
  }

  QTemporaryDir dir_;
  int files_ = 0;
};

TEST_F(LoginSettings, UnusableWithoutAHash) {
  const auto credentials =
      LoginCredentials::load(settingsFrom("[login]\nConfirmUserNames=opr\nEnterUserNames=adm\n"));
  EXPECT_FALSE(credentials.usable());
  EXPECT_FALSE(credentials.accepts(LoginPath::Confirm, "opr", ""));
}

// No name keys, both lists empty, and a list holding only a comma all yield no names, so the
// credentials are unusable even with a valid hash.
TEST_F(LoginSettings, UnusableWithBothNameListsEmptyOrAbsent) {
  const QByteArray hash = cheapHash("135");
  for (const QByteArray& names : {QByteArray(), QByteArray("ConfirmUserNames=\nEnterUserNames=\n"),
                                  QByteArray("ConfirmUserNames=,\n")}) {
    const auto credentials = LoginCredentials::load(
        settingsFrom("[login]\n" + names + "LoginPassword=\"" + hash + "\"\n"));
    EXPECT_FALSE(credentials.usable()) << names.toStdString();
  }
}

// One non-empty list is enough to be usable. An empty Enter list then accepts nobody on that path,
// not even an empty name.
TEST_F(LoginSettings, AnEmptyEnterListAloneIsUsableAndTheEnterKeyAcceptsNobody) {
  const auto credentials = LoginCredentials::load(
      settingsFrom("[login]\nConfirmUserNames=opr\nEnterUserNames=\nLoginPassword=\"" +
                   cheapHash("135") + "\"\n"));
  EXPECT_TRUE(credentials.usable());
  EXPECT_TRUE(credentials.enterUserNames().isEmpty());
  EXPECT_FALSE(credentials.accepts(LoginPath::Enter, "opr", "135"));
  EXPECT_FALSE(credentials.accepts(LoginPath::Enter, "", "135"));
  EXPECT_TRUE(credentials.accepts(LoginPath::Confirm, "opr", "135"));
}

// m is counted in KiB, so 4194304 KiB is the 4 GiB the note names, far above the 262144 limit in
// the shape table.
TEST_F(LoginSettings, ATooCostlyHashIsRefusedWithoutBeingVerified) {
  // Handed to the verifier, this would ask for 4 GiB; refused, it costs nothing.
  const auto credentials = LoginCredentials::load(
      settingsFrom("[login]\nConfirmUserNames=opr\nLoginPassword=\"$argon2id$v=19$m=4194304,t=2,"
                   "p=1$JJ7vPWgXYGXXSUG1GE0cPQ$6ZprveUE5wy27t+rzcugqiAxwovWweTOqxUxZlyLRJE\"\n"));
  EXPECT_FALSE(credentials.usable());
  EXPECT_FALSE(credentials.accepts(LoginPath::Confirm, "opr", "135"));
}

// Quotes keep the leading blank of " opr", while the unquoted " OPR" after the comma loses its
// blank and becomes "OPR".
TEST_F(LoginSettings, AQuotedNameKeepsItsBlankAndIsMatchedExactly) {
  const auto credentials = LoginCredentials::load(settingsFrom(
      "[login]\nConfirmUserNames=\" opr\", OPR\nLoginPassword=\"" + cheapHash("135") + "\"\n"));
  EXPECT_EQ(credentials.confirmUserNames(), QStringList({" opr", "OPR"}));
  EXPECT_TRUE(credentials.accepts(LoginPath::Confirm, " opr", "135"));
  EXPECT_FALSE(credentials.accepts(LoginPath::Confirm, "opr", "135"));
}

// The hash's parameters contain commas, which an INI reader may split into a list. Unquoted, the
// value must still come back as one string.
TEST_F(LoginSettings, AnUnquotedHashIsReadWhole) {
  const auto credentials = LoginCredentials::load(
      settingsFrom("[login]\nConfirmUserNames=opr\nLoginPassword=" + cheapHash("135") + "\n"));
  EXPECT_TRUE(credentials.usable());
  EXPECT_TRUE(credentials.accepts(LoginPath::Confirm, "opr", "135"));
}

// fromLatin1 reads each byte of the UTF-8 literal as its own character. Encoded back to UTF-8,
// that password is a longer byte string, so it no longer matches the hash.
TEST_F(LoginSettings, ThePasswordIsComparedAsUtf8) {
  const auto credentials = LoginCredentials::load(settingsFrom(
      "[login]\nConfirmUserNames=opr\nLoginPassword=\"" + cheapHash("密码 135") + "\"\n"));
  EXPECT_TRUE(credentials.accepts(LoginPath::Confirm, "opr", QString::fromUtf8("密码 135")));
  // The same characters in another encoding are other bytes.
  EXPECT_FALSE(credentials.accepts(LoginPath::Confirm, "opr", QString::fromLatin1("密码 135")));
}

}  // namespace
