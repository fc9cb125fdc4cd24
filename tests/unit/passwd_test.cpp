// kelvarin-passwd, run as an installer runs it: through a pipe, and on a terminal.
#include <gtest/gtest.h>
#include <sodium.h>
#include <termios.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVariant>
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/Credentials.h"
#include "platform/Settings.h"
#include "platform/TokenDigest.h"
#include "support/Pty.h"

namespace {

// The tool is built into the build tree's bin folder, two levels above this test program.
QString passwdTool() {
  // The path is built relative to wherever the test binary sits and then collapsed by cleanPath,
  // so a test program in <build>/tests/unit resolves to <build>/bin/kelvarin-passwd.
  return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/../../bin/kelvarin-passwd"));
}

// Output is kept as raw bytes, not decoded, so tests can look for exact prefixes and for bytes
// that would not survive conversion to text.
struct Result {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Failed starts or timeouts are recorded with EXPECT rather than ASSERT, so the function still
// returns whatever the process produced and the caller's own checks report what went wrong.
Result runWithInput(const QByteArray& input, const QStringList& arguments = {}) {
  QProcess tool;
  tool.start(passwdTool(), arguments);
  EXPECT_TRUE(tool.waitForStarted()) << passwdTool().toStdString();
  tool.write(input);
  // Closing the write channel gives the tool end of input right after the given bytes. Without it,
  // the "no input" and "no newline at the end" cases would leave the tool waiting, and the
  // 30-second wait would fail.
  tool.closeWriteChannel();
  EXPECT_TRUE(tool.waitForFinished(30000));
  // A crash also yields some exit code; this check keeps a crash from counting as one of the
  // refusals, which only require a non-zero code.
  EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
  return {tool.exitCode(), tool.readAllStandardOutput(), tool.readAllStandardError()};
}

// The hash from the tool's one line of output, or an empty string when the line is not
// exactly LoginPassword="<hash>".
std::string hashFromLine(const QByteArray& out) {
  // The pattern is anchored at both ends and the capture may hold neither a quote nor a newline.
  // Any text before the line, or another line of text after it, leaves no match.
  static const QRegularExpression line(QStringLiteral("^LoginPassword=\"([^\"\\n]+)\"\\n$"));
  const auto match = line.match(QString::fromUtf8(out));
  return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

// crypto_pwhash_str_verify reads the algorithm and cost from the encoded string itself and returns
// 0 only on a match. The size is passed explicitly, so every byte of the password counts.
bool verifies(const std::string& hash, const QByteArray& password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.constData(),
                                  static_cast<unsigned long long>(password.size())) == 0;
}

class PasswdTool : public ::testing::Test {
 protected:
  // Runs once before the suite. sodium_init returns 0 on first success, 1 if already initialised
  // and -1 on failure, hence the >= 0 check. It must come before any call to verifies.
  static void SetUpTestSuite() {
    ASSERT_TRUE(QFile::exists(passwdTool())) << passwdTool().toStdString();
    ASSERT_GE(sodium_init(), 0);
  }
};

// input is the exact bytes piped to the tool; password is what the printed hash must verify
// against. Refused cases leave password empty because no line is printed.
struct PipeCase {
  const char* what;
  QByteArray input;
  QByteArray password;
};

// Lets gtest name each case by its description rather than by a dump of its byte arrays.
void PrintTo(const PipeCase& c, std::ostream* os) {
  *os << c.what;
}

// Inheriting from PasswdTool makes the suite set-up (tool present, libsodium ready) run for the
// parameterised tests too.
class PasswdFromPipe : public PasswdTool, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(PasswdFromPipe, PrintsTheSettingsLineForTheFirstLineOfInput) {
  const Result r = runWithInput(GetParam().input);
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const std::string hash = hashFromLine(r.out);
  ASSERT_FALSE(hash.empty()) << r.out.toStdString();
  EXPECT_TRUE(LoginCredentials::wellFormedHash(hash)) << hash;
  // libsodium's interactive limits: 64 MiB and two passes.
  EXPECT_NE(hash.find("$m=65536,t=2,p=1$"), std::string::npos) << hash;
  EXPECT_TRUE(verifies(hash, GetParam().password));
}

// Only a single trailing "\n" is removed and reading stops at the first newline. For example, " 1
// 3 5 \n" must verify as " 1 3 5 ", and "135\n\nsecond line\n" as "135".
INSTANTIATE_TEST_SUITE_P(Table, PasswdFromPipe,
                         ::testing::Values(PipeCase{"newline stripped", "135\n", "135"},
                                           PipeCase{"no newline at the end", "135", "135"},
                                           PipeCase{"blanks kept", " 1 3 5 \n", " 1 3 5 "},
                                           PipeCase{"only the first line", "135\n\nsecond line\n",
                                                    "135"},
                                           PipeCase{"UTF-8", "密码135\n", "密码135"}));

// This is the converse of the table above: a leading blank belongs to the password, and the
// newline does not.
TEST_F(PasswdTool, TheHashIsOfExactlyTheLineRead) {
  const Result r = runWithInput(" 135\n");
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  const std::string hash = hashFromLine(r.out);
  EXPECT_FALSE(verifies(hash, "135"));
  EXPECT_FALSE(verifies(hash, " 135\n"));
}

class PasswdRefuses : public PasswdTool, public ::testing::WithParamInterface<PipeCase> {};

// Only the "kelvarin-passwd: " prefix is checked, not the wording. Standard output must stay empty
// so that no partial settings line is ever printed.
TEST_P(PasswdRefuses, WithAMessageAndNoLine) {
  const Result r = runWithInput(GetParam().input);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  EXPECT_TRUE(r.err.startsWith("kelvarin-passwd: ")) << r.err.toStdString();
}

// The "not UTF-8" literal is split because hex escapes are greedy: "\xfe135" would read as a
// single escape, since 1, 3 and 5 are hex digits. In the last case, E5 AF is two bytes of a
// three-byte UTF-8 sequence, cut off by the newline.
INSTANTIATE_TEST_SUITE_P(Table, PasswdRefuses,
                         ::testing::Values(PipeCase{"no input", "", ""},
                                           PipeCase{"empty line", "\n", ""},
                                           PipeCase{"carriage return", "135\r\n", ""},
                                           PipeCase{"tab", "\t135\n", ""},
                                           PipeCase{"not UTF-8",
                                                    "\xff\xfe"
                                                    "135\n",
                                                    ""},
                                           PipeCase{"cut-off UTF-8", "135\xe5\xaf\n", ""}));

// Round trip: the tool's line, which already ends in a newline, is appended under [login] after a
// user list. Loading it through Settings must then accept "OPR" with the typed password.
TEST_F(PasswdTool, ItsLinePastedIntoTheSettingsLetsTheUserIn) {
  const Result r = runWithInput("135\n");
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("kelvarin.conf")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[login]\nConfirmUserNames=opr, OPR\n" + r.out);
  file.close();

  const auto credentials = LoginCredentials::load(Settings({file.fileName()}));
  ASSERT_TRUE(credentials.usable());
  EXPECT_TRUE(credentials.accepts(LoginPath::Confirm, "OPR", "135"));
}

// --login: the whole group, so that pasting it alone into a file of one's own lets the shipped
// names in with the new password on both paths.
TEST_F(PasswdTool, LoginPrintsTheWholeGroupThatLetsTheShippedNamesIn) {
  // The output must open with the full group header and both user lists, and the file written from
  // it must be usable with nothing added.
  const Result r = runWithInput("new secret\n", {QStringLiteral("--login")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  ASSERT_TRUE(r.out.startsWith("[login]\nConfirmUserNames=opr, OPR\nEnterUserNames=adm\n"))
      << r.out.toStdString();
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("kelvarin.conf")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(r.out);
  file.close();

  const auto credentials = LoginCredentials::load(Settings({file.fileName()}));
  // On failure, fault() is printed to show why the credentials were rejected.
  ASSERT_TRUE(credentials.usable()) << credentials.fault();
  EXPECT_TRUE(credentials.accepts(LoginPath::Confirm, "opr", "new secret"));
  EXPECT_TRUE(credentials.accepts(LoginPath::Confirm, "OPR", "new secret"));
  EXPECT_TRUE(credentials.accepts(LoginPath::Enter, "adm", "new secret"));
  // A password other than the one typed is refused, so the printed group carries the new hash.
  EXPECT_FALSE(credentials.accepts(LoginPath::Confirm, "opr", "135"));
}

TEST_F(PasswdTool, AnUnknownOptionIsAUsageError) {
  // Valid input is supplied, so exit status 2 and a usage text on standard error can only come
  // from the misspelt option.
  const Result r = runWithInput("135\n", {QStringLiteral("--logn")});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  EXPECT_TRUE(r.err.startsWith("Usage: kelvarin-passwd")) << r.err.toStdString();
}

// --token: a random token on the first line, printed once, and its settings line; no input read.
struct TokenRun {
  std::string token;
  std::string hash;
};

// The pattern requires exactly 64 lowercase hex characters (32 bytes) followed by the TokenHash
// line. A failed match is only EXPECTed, so the captures come back empty and the caller's check on
// the token stops the test.
TokenRun runToken() {
  QProcess tool;
  tool.start(passwdTool(), {QStringLiteral("--token")});
  EXPECT_TRUE(tool.waitForStarted());
  // Standard input stays open: the tool must not wait for it.
  EXPECT_TRUE(tool.waitForFinished(30000));
  EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  static const QRegularExpression lines(
      QStringLiteral("^([0-9a-f]{64})\nTokenHash=\"([^\"\n]+)\"\n$"));
  const auto match = lines.match(QString::fromUtf8(tool.readAllStandardOutput()));
  EXPECT_TRUE(match.hasMatch());
  return {match.captured(1).toStdString(), match.captured(2).toStdString()};
}

// The hash is parsed into a digest and the token checked against it. The upper-cased token has the
// same hex value but different text, and it must not match, so the comparison is on the exact
// characters. A second run must produce a different token.
TEST_F(PasswdTool, TokenPrintsARandomTokenAndTheHashOfIt) {
  const TokenRun first = runToken();
  ASSERT_FALSE(first.token.empty());
  // The fast keyed form, which the panel checks at once.
  const auto digest = storedTokenDigest(first.hash);
  ASSERT_TRUE(digest.has_value()) << first.hash;
  EXPECT_TRUE(first.hash.starts_with("$kelvarin-token$v=1$")) << first.hash;
  EXPECT_TRUE(tokenMatches(*digest, first.token));
  std::string upper = first.token;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char ch) { return static_cast<char>(std::toupper(ch)); });
  EXPECT_FALSE(tokenMatches(*digest, upper));

  const TokenRun second = runToken();
  EXPECT_NE(first.token, second.token);
}

// The hash, written in quotes under [remote], must read back through Settings exactly as printed,
// including its "$" signs.
TEST_F(PasswdTool, TokenLinePastedUnderRemoteReadsBack) {
  const TokenRun run = runToken();
  QTemporaryDir dir;
  QFile file(dir.filePath(QStringLiteral("kelvarin.conf")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[remote]\nListen=127.0.0.1:4610\nTokenHash=\"" + QByteArray::fromStdString(run.hash) +
             "\"\n");
  file.close();
  const QVariant value = Settings({file.fileName()}).value(QStringLiteral("remote/TokenHash"));
  EXPECT_EQ(value.toString().toStdString(), run.hash);
}

// On a terminal the tool asks twice with echo off; the prompts go to standard error.
class PasswdOnTerminal : public PasswdTool {
 protected:
  // ICRNL turns the typed CR into a newline. ICANON delivers whole lines. OPOST|ONLCR writes a
  // newline back as CR LF. So typing "echo\r" shows e, c, h, o, then "\r\n": six bytes. tcflush
  // then discards the pending "echo" line so the tool cannot read it as a password.
  void SetUp() override {
    // The fixture's pseudo-terminal starts raw; make it a terminal as a person has one, and
    // show that it echoes, so that silence later is the tool's doing.
    termios tio{};
    ASSERT_EQ(tcgetattr(pty_.slaveFd(), &tio), 0);
    tio.c_iflag |= ICRNL;
    tio.c_oflag |= OPOST | ONLCR;
    tio.c_lflag |= ECHO | ICANON | ISIG;
    ASSERT_EQ(tcsetattr(pty_.slaveFd(), TCSANOW, &tio), 0);
    pty_.write({'e', 'c', 'h', 'o', '\r'});
    const PtyPair::Bytes echoed = pty_.read(6);
    ASSERT_EQ(std::string(echoed.begin(), echoed.end()), "echo\r\n");
    tcflush(pty_.slaveFd(), TCIFLUSH);

    // Only standard input is the terminal; standard output and standard error remain pipes.
    // Reading from standard error makes waitForReadyRead wake on the prompts.
    tool_.setStandardInputFile(QString::fromStdString(pty_.slavePath()));
    tool_.setReadChannel(QProcess::StandardError);
    tool_.start(passwdTool(), {});
    ASSERT_TRUE(tool_.waitForStarted());
  }

  // Ends a tool still waiting for input, for instance after a failed step in answer.
  void TearDown() override {
    if (tool_.state() != QProcess::NotRunning) {
      tool_.kill();
      tool_.waitForFinished();
    }
  }

  // Waits until the tool's standard error shows `prompt`, then types `line` and Enter.
  void answer(const QByteArray& prompt, const std::string& line) {
    // Prompts may arrive in pieces, so standard error is polled in 50 ms steps and accumulated in
    // err_. The loop stops early if the tool exits. Because err_ keeps everything, later checks
    // can still find the tool's messages.
    QDeadlineTimer deadline(10000);
    while (!err_.contains(prompt) && !deadline.hasExpired() && tool_.state() == QProcess::Running) {
      tool_.waitForReadyRead(50);
      err_ += tool_.readAllStandardError();
    }
    ASSERT_TRUE(err_.contains(prompt)) << err_.toStdString();
    PtyPair::Bytes keys(line.begin(), line.end());
    // Enter is sent as CR, as a keyboard sends it; ICRNL from SetUp turns it into the end of the
    // line.
    keys.push_back('\r');
    pty_.write(keys);
  }

  // After exit, reads any last messages into err_ for the tests' checks.
  void finish() {
    ASSERT_TRUE(tool_.waitForFinished(30000));
    err_ += tool_.readAllStandardError();
  }

  PtyPair pty_;
  QProcess tool_;
  QByteArray err_;
};

TEST_F(PasswdOnTerminal, AsksTwiceWithoutEchoAndPrintsTheLine) {
  answer("New password: ", "135");
  answer("Type it again: ", "135");
  finish();
  EXPECT_EQ(tool_.exitCode(), 0) << err_.toStdString();
  EXPECT_TRUE(verifies(hashFromLine(tool_.readAllStandardOutput()), "135"));

  // readUntilQuiet returns what the terminal displayed, so it must not contain the typed password.
  const PtyPair::Bytes shown = pty_.readUntilQuiet();
  EXPECT_EQ(std::string(shown.begin(), shown.end()).find("135"), std::string::npos)
      << "the password was echoed";
  termios after{};
  ASSERT_EQ(tcgetattr(pty_.slaveFd(), &after), 0);
  // SetUp switched ECHO on, so finding it set after the tool exits shows that the tool restored
  // the terminal it had silenced.
  EXPECT_NE(after.c_lflag & ECHO, 0U) << "echo was not put back";
}

TEST_F(PasswdOnTerminal, RefusesTwoDifferentAnswers) {
  answer("New password: ", "135");
  answer("Type it again: ", "136");
  finish();
  EXPECT_NE(tool_.exitCode(), 0);
  EXPECT_TRUE(tool_.readAllStandardOutput().isEmpty());
  EXPECT_TRUE(err_.contains("kelvarin-passwd: the passwords do not match")) << err_.toStdString();
}

// Only one answer is typed. If the tool asked a second time instead of refusing, finish's
// 30-second wait would fail.
TEST_F(PasswdOnTerminal, RefusesAnEmptyPassword) {
  answer("New password: ", "");
  finish();
  EXPECT_NE(tool_.exitCode(), 0);
  EXPECT_TRUE(tool_.readAllStandardOutput().isEmpty());
  EXPECT_TRUE(err_.contains("kelvarin-passwd: the password is empty")) << err_.toStdString();
}

}  // namespace
