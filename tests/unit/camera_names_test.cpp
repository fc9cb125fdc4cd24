// The camera and preset names file: parsing and its refusals, the merge of the system file and
// the user's, and the user's file written safely (a second writer in between, a crash before the
// rename, a folder that cannot be written, a file that cannot be parsed).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <map>
#include <utility>

#include "platform/CameraNames.h"
#include "support/TextFiles.h"

namespace {

using support::readFile;
using support::writeFile;

// A camera's entry with its name and presets, nothing else of the site's.
CameraEntry named(const QString& name, std::map<int, QString> presets) {
  CameraEntry entry;
  entry.name = name;
  entry.presets = std::move(presets);
  return entry;
}

const CameraKey kCom1_1{1, 1};
const CameraKey kCom2_7{2, 7};

TEST(CameraNamesParse, ReadsTheExample) {
  const ParsedNames p = parseCameraNames(
      "; site cameras\n[COM1.1]\nName=Gate\nPreset3=Front door\r\n"
      "[COM2.7]\nName = Yard \nPreset200=Loading bay\npreset12=\xE5\xA4\xA7\xE9\x97\xA8\n",
      "f");
  EXPECT_TRUE(p.refusals.empty()) << p.refusals.front().text().toStdString();
  ASSERT_EQ(p.book.size(), 2U);
  EXPECT_EQ(p.book.at(kCom1_1).name, "Gate");
  EXPECT_EQ(p.book.at(kCom1_1).presets.at(3), "Front door");
  EXPECT_EQ(p.book.at(kCom2_7).name, "Yard");
  EXPECT_EQ(p.book.at(kCom2_7).presets.at(200), "Loading bay");
  EXPECT_EQ(p.book.at(kCom2_7).presets.at(12), QString::fromUtf8("大门"));
}

struct RefusalCase {
  const char* what;
  QByteArray text;
  int line;
  const char* why;  // part of the reason
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.what;
}

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameTheLineAndWhy) {
  const ParsedNames p = parseCameraNames(GetParam().text, "cameras.conf");
  ASSERT_EQ(p.refusals.size(), 1U);
  const NameRefusal& r = p.refusals.front();
  EXPECT_EQ(r.file, "cameras.conf");
  EXPECT_EQ(r.line, GetParam().line);
  EXPECT_TRUE(r.why.contains(QString::fromUtf8(GetParam().why))) << r.why.toStdString();
  // The good lines around it are still read.
  ASSERT_TRUE(p.book.contains(kCom1_1));
  EXPECT_EQ(p.book.at(kCom1_1).name, "Gate");
}

const QByteArray k64(64, 'x');
const QByteArray k65(65, 'x');
// 64 Chinese characters are 192 bytes: the limit counts characters.
const QByteArray k64Han = QString(64, QChar(0x95E8)).toUtf8();
const QByteArray k65Han = QString(65, QChar(0x95E8)).toUtf8();

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Refusals, ::testing::Values(
    RefusalCase{"too long",          "[COM1.1]\nName=Gate\nPreset1=" + k65 + "\n", 3, "longer than 64"},
    RefusalCase{"too long, Han",     "[COM1.1]\nName=Gate\nPreset1=" + k65Han + "\n", 3, "longer than 64"},
    RefusalCase{"control character", "[COM1.1]\nName=Gate\nPreset1=a\tb\n", 3, "control character"},
    RefusalCase{"bare carriage return", "[COM1.1]\nName=Gate\nPreset1=a\rb\n", 3, "line break"},
    RefusalCase{"line separator",    "[COM1.1]\nName=Gate\nPreset1=a\xE2\x80\xA8" "b\n", 3, "line break"},
    RefusalCase{"DEL",               "[COM1.1]\nName=Gate\nPreset1=a\x7F\n", 3, "control character"},
    RefusalCase{"empty name",        "[COM1.1]\nName=Gate\nPreset1=  \n", 3, "empty"},
    RefusalCase{"preset 0",          "[COM1.1]\nName=Gate\nPreset0=a\n", 3, "bad number"},
    RefusalCase{"preset 256",        "[COM1.1]\nName=Gate\nPreset256=a\n", 3, "bad number"},
    RefusalCase{"preset x",          "[COM1.1]\nName=Gate\nPresetx=a\n", 3, "bad number"},
    RefusalCase{"preset -1",         "[COM1.1]\nName=Gate\nPreset-1=a\n", 3, "bad number"},
    RefusalCase{"address 0",         "[COM1.1]\nName=Gate\n[COM1.0]\n", 3, "bad number"},
    RefusalCase{"address 256",       "[COM1.1]\nName=Gate\n[COM1.256]\n", 3, "bad number"},
    RefusalCase{"not a port",        "[COM1.1]\nName=Gate\n[TTY1.2]\n", 3, "bad number"},
    RefusalCase{"duplicate preset",  "[COM1.1]\nName=Gate\nPreset4=a\nPreset4=b\n", 4, "duplicate Preset4"},
    RefusalCase{"duplicate name",    "[COM1.1]\nName=Gate\nName=Door\n", 3, "duplicate Name"},
    RefusalCase{"duplicate camera",  "[COM1.1]\nName=Gate\n[COM1.1]\n", 3, "duplicate camera"},
    RefusalCase{"unknown key",       "[COM1.1]\nName=Gate\nColour=red\n", 3, "unknown key"},
    RefusalCase{"key before a group", "Name=x\n[COM1.1]\nName=Gate\n", 1, "outside"},
    RefusalCase{"not a line",        "[COM1.1]\nName=Gate\njust words\n", 3, "KEY=VALUE"},
    RefusalCase{"unclosed group",    "[COM1.1]\nName=Gate\n[COM1.2\n", 3, "[PORT.ADDRESS]"}));
// clang-format on

TEST(CameraNamesParse, LimitsThatAreAllowed) {
  const ParsedNames p = parseCameraNames(
      "[COM1.1]\nName=" + k64 + "\nPreset1=" + k64Han + "\nPreset255=x\n[COM4.255]\nName=y\n", "f");
  EXPECT_TRUE(p.refusals.empty());
  EXPECT_EQ(p.book.at(kCom1_1).name.size(), 64);
  EXPECT_EQ(p.book.at(kCom1_1).presets.at(1).size(), 64);
  EXPECT_EQ(p.book.at(kCom1_1).presets.at(255), "x");
  EXPECT_EQ(p.book.at(CameraKey{4, 255}).name, "y");
}

TEST(CameraNamesParse, NotUtf8IsRefusedWhole) {
  const ParsedNames p = parseCameraNames("[COM1.1]\nName=\xFF\xFE\n", "f");
  ASSERT_EQ(p.refusals.size(), 1U);
  EXPECT_EQ(p.refusals.front().line, 0);
  EXPECT_TRUE(p.book.empty());
}

TEST(CameraNamesParse, WhatIsWrittenReadsBackTheSame) {
  CameraBook book;
  book[kCom2_7] = named(QStringLiteral("Yard"), {{200, QStringLiteral("Loading bay")}});
  book[CameraKey{10, 3}] = named(QString(), {{1, QString::fromUtf8("大门 = east")}});
  book[kCom1_1] = named(QStringLiteral("Gate; main"), {{3, QStringLiteral("#3 door")}});
  const QByteArray text = writeCameraNames(book);
  const ParsedNames back = parseCameraNames(text, "f");
  EXPECT_TRUE(back.refusals.empty()) << text.toStdString();
  EXPECT_EQ(back.book, book);
  // Sorted by port number, then address: COM10 after COM2.
  EXPECT_LT(text.indexOf("[COM1.1]"), text.indexOf("[COM2.7]"));
  EXPECT_LT(text.indexOf("[COM2.7]"), text.indexOf("[COM10.3]"));
}

TEST(CameraNamesMerge, TheUsersNameWinsKeyByKey) {
  CameraBook system;
  system[kCom1_1] = named(QStringLiteral("Gate"), {{3, QStringLiteral("Front door")}, {4, "Dock"}});
  system[kCom2_7] = named(QStringLiteral("Yard"), {});
  CameraBook user;
  user[kCom1_1] = named(QString(), {{3, QStringLiteral("Main door")}, {9, "Roof"}});
  user[CameraKey{3, 2}] = named(QStringLiteral("Car park"), {});
  const CameraBook m = mergeCameraNames(system, user);
  ASSERT_EQ(m.size(), 3U);
  EXPECT_EQ(m.at(kCom1_1).name, "Gate");  // the user's file names no camera: the system's stays
  EXPECT_EQ(m.at(kCom1_1).presets,
            (std::map<int, QString>{{3, "Main door"}, {4, "Dock"}, {9, "Roof"}}));
  EXPECT_EQ(m.at(kCom2_7).name, "Yard");
  EXPECT_EQ(m.at(CameraKey{3, 2}).name, "Car park");
}

class CameraNamesFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  CameraNames::Files files() const {
    return {
        dir.filePath("user/kelvarin/cameras.conf"),
        {dir.filePath("sys1/kelvarin/cameras.conf"), dir.filePath("sys2/kelvarin/cameras.conf")}};
  }
  QString user() const { return files().user; }
  QTemporaryDir dir;
};

TEST_F(CameraNamesFiles, NoFilesAreEmptyAndWritable) {
  CameraNames names(files());
  names.load();
  EXPECT_TRUE(names.book().empty());
  EXPECT_TRUE(names.problems().isEmpty());
  EXPECT_TRUE(names.writable());
  // The first save makes the user's folder and file.
  ASSERT_TRUE(names.setPresetName(kCom1_1, 128, "Top").ok());
  EXPECT_EQ(parseCameraNames(readFile(user()), "f").book.at(kCom1_1).presets.at(128), "Top");
}

TEST_F(CameraNamesFiles, SystemFilesAndTheUsersMerge) {
  writeFile(files().system[0], "[COM1.1]\nName=Gate\nPreset3=Front door\n");
  writeFile(files().system[1], "[COM1.1]\nName=Old gate\nPreset4=Dock\n[COM2.7]\nName=Yard\n");
  writeFile(user(), "[COM1.1]\nPreset3=Main door\n");
  CameraNames names(files());
  names.load();
  EXPECT_TRUE(names.problems().isEmpty());
  const CameraEntry* gate = names.entry(kCom1_1);
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(gate->name, "Gate");
  EXPECT_EQ(gate->presets, (std::map<int, QString>{{3, "Main door"}, {4, "Dock"}}));
  EXPECT_TRUE(names.fromSystem(kCom1_1, 3));
  EXPECT_FALSE(names.fromSystem(kCom1_1, 9));
  EXPECT_EQ(names.entry(kCom2_7)->name, "Yard");

  // Renaming a system entry writes the user's file only; removing it leaves the system name.
  const QByteArray systemBefore = readFile(files().system[0]);
  ASSERT_TRUE(names.setPresetName(kCom1_1, 4, "Back dock").ok());
  EXPECT_EQ(names.entry(kCom1_1)->presets.at(4), "Back dock");
  ASSERT_TRUE(names.removePreset(kCom1_1, 4).ok());
  EXPECT_EQ(names.entry(kCom1_1)->presets.at(4), "Dock");
  EXPECT_EQ(readFile(files().system[0]), systemBefore);
}

TEST_F(CameraNamesFiles, ASecondWritersChangeMeanwhileIsKept) {
  writeFile(user(), "[COM1.1]\nName=Gate\n");
  CameraNames first(files());
  CameraNames second(files());
  first.load();
  second.load();
  ASSERT_TRUE(second.setPresetName(kCom2_7, 5, "Pier").ok());
  ASSERT_TRUE(first.setPresetName(kCom1_1, 3, "Front door").ok());
  const CameraBook onDisk = parseCameraNames(readFile(user()), "f").book;
  EXPECT_EQ(onDisk.at(kCom1_1).name, "Gate");
  EXPECT_EQ(onDisk.at(kCom1_1).presets.at(3), "Front door");
  EXPECT_EQ(onDisk.at(kCom2_7).presets.at(5), "Pier");
  // The first panel now shows the second's name too.
  EXPECT_EQ(first.book(), onDisk);
  // And the second sees the first's once it looks again.
  EXPECT_TRUE(second.reloadIfChanged() || second.book() == onDisk);
  EXPECT_EQ(second.book(), onDisk);
}

TEST_F(CameraNamesFiles, ACrashBeforeTheRenameLeavesTheOldFile) {
  const QByteArray before = "[COM1.1]\nName=Gate\nPreset3=Front door\n";
  writeFile(user(), before);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    CameraNames names(files());
    names.load();
    // The temporary file is written whole; the process dies before the rename.
    names.setBeforeRename([] { _exit(0); });
    names.setPresetName(kCom1_1, 3, "Lost");
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the hook between write and rename did not run";
  EXPECT_EQ(readFile(user()), before);
  // The dead writer's lock does not block the next one.
  CameraNames names(files());
  names.load();
  EXPECT_EQ(names.entry(kCom1_1)->presets.at(3), "Front door");
  const NamesResult saved = names.setPresetName(kCom1_1, 4, "Dock");
  EXPECT_TRUE(saved.ok()) << saved.text.toStdString();
  EXPECT_EQ(parseCameraNames(readFile(user()), "f").book.at(kCom1_1).presets.at(4), "Dock");
}

TEST_F(CameraNamesFiles, AReadOnlyFolderFailsClearlyAndMemoryStays) {
  const QByteArray before = "[COM1.1]\nName=Gate\n";
  writeFile(user(), before);
  const QString folder = QFileInfo(user()).path();
  ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
  // Root writes anywhere; the check then runs as an unprivileged user in a child process.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(10);
    }
    CameraNames names(files());
    names.load();
    if (!names.writable()) {
      _exit(11);
    }
    const NamesResult r = names.setPresetName(kCom1_1, 3, "Front door");
    if (r.outcome != NamesOutcome::Failed || !r.text.contains(user())) {
      _exit(12);
    }
    if (names.entry(kCom1_1)->presets.contains(3) || names.entry(kCom1_1)->name != "Gate") {
      _exit(13);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  chmod(QFile::encodeName(folder).constData(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 not writable, 12 wrong outcome, 13 memory";
  EXPECT_EQ(readFile(user()), before);
}

TEST_F(CameraNamesFiles, AFileThatCannotBeParsedIsNeverWrittenOver) {
  const QByteArray broken = "[COM1.1]\nName=Gate\nPreset3=Front door\nPreset3=Again\n";
  writeFile(user(), broken);
  CameraNames names(files());
  names.load();
  ASSERT_EQ(names.problems().size(), 1);
  EXPECT_EQ(names.problems().front(), user() + " line 4: duplicate Preset3 in COM1.1");
  EXPECT_FALSE(names.writable());
  // What could be read is shown.
  EXPECT_EQ(names.entry(kCom1_1)->presets.at(3), "Front door");
  for (const NamesResult& r : {names.setPresetName(kCom1_1, 5, "x"), names.removePreset(kCom1_1, 3),
                               names.setCameraName(kCom1_1, "y")}) {
    EXPECT_EQ(r.outcome, NamesOutcome::ReadOnly);
    EXPECT_TRUE(r.text.contains(user()));
  }
  EXPECT_EQ(readFile(user()), broken);
  EXPECT_EQ(names.entry(kCom1_1)->name, "Gate");
}

TEST_F(CameraNamesFiles, AFileBrokenByAnotherWriterMeanwhileIsNotWrittenOver) {
  writeFile(user(), "[COM1.1]\nName=Gate\n");
  CameraNames names(files());
  names.load();
  const QByteArray broken = "[COM1.1]\nName=Gate\nPreset999=x\n";
  writeFile(user(), broken);
  const NamesResult r = names.setPresetName(kCom1_1, 5, "x");
  EXPECT_EQ(r.outcome, NamesOutcome::ReadOnly);
  EXPECT_TRUE(r.text.contains("line 3")) << r.text.toStdString();
  EXPECT_EQ(readFile(user()), broken);
  EXPECT_FALSE(names.entry(kCom1_1)->presets.contains(5));
}

TEST_F(CameraNamesFiles, ARefusedNameChangesNothing) {
  CameraNames names(files());
  names.load();
  EXPECT_EQ(names.setPresetName(kCom1_1, 3, "two\nlines").outcome, NamesOutcome::Refused);
  EXPECT_EQ(names.setCameraName(kCom1_1, QString(65, 'x')).outcome, NamesOutcome::Refused);
  EXPECT_EQ(names.setPresetName(kCom1_1, 0, "x").outcome, NamesOutcome::Refused);
  EXPECT_EQ(names.setPresetName(kCom1_1, 256, "x").outcome, NamesOutcome::Refused);
  EXPECT_TRUE(names.book().empty());
  EXPECT_FALSE(QFile::exists(user()));
}

// Another panel holding the lock: the save is refused at once as Busy (the caller retries from
// its event loop), nothing is written and memory stays; once the lock is free it saves.
TEST_F(CameraNamesFiles, ALockHeldElsewhereIsBusyAndNotWaitedFor) {
  writeFile(user(), "[COM1.1]\nName=Gate\n");
  CameraNames names(files());
  names.load();
  auto other = std::make_unique<QLockFile>(user() + ".lock");
  ASSERT_TRUE(other->tryLock(0));
  const NamesResult r = names.setPresetName(kCom1_1, 3, "Dock");
  EXPECT_EQ(r.outcome, NamesOutcome::Busy);
  EXPECT_TRUE(r.text.contains("another panel is saving")) << r.text.toStdString();
  EXPECT_EQ(readFile(user()), "[COM1.1]\nName=Gate\n");
  EXPECT_FALSE(names.entry(kCom1_1)->presets.contains(3));
  other.reset();
  ASSERT_TRUE(names.setPresetName(kCom1_1, 3, "Dock").ok());
  EXPECT_EQ(names.entry(kCom1_1)->presets.at(3), "Dock");
}

// A cameras.conf that is a symlink (a site's shared file): the lock is the target's, so a panel
// reaching the file by its own path and one through the link share it; the link stays a link.
TEST_F(CameraNamesFiles, TheLockOfALinkedFileIsBesideItsTarget) {
  const QString target = dir.filePath("shared/cameras.conf");
  writeFile(target, "[COM1.1]\nName=Gate\n");
  QDir().mkpath(QFileInfo(user()).path());
  ASSERT_TRUE(QFile::link(target, user()));
  CameraNames names(files());
  names.load();
  EXPECT_EQ(QFileInfo(names.lockPath()).absoluteFilePath(),
            QFileInfo(target + ".lock").absoluteFilePath());
  auto other = std::make_unique<QLockFile>(target + ".lock");
  ASSERT_TRUE(other->tryLock(0));
  EXPECT_EQ(names.setPresetName(kCom1_1, 3, "Dock").outcome, NamesOutcome::Busy);
  other.reset();
  ASSERT_TRUE(names.setPresetName(kCom1_1, 3, "Dock").ok());
  EXPECT_TRUE(QFileInfo(user()).isSymLink());
  EXPECT_TRUE(readFile(target).contains("Preset3=Dock\n"));
}

// Another panel's edit of the same size, its time set back to the old one (a file system that
// keeps whole seconds): the contents changed, so the names are read again.
TEST_F(CameraNamesFiles, ASameSizeEditInTheSameSecondIsReadAgain) {
  writeFile(user(), "[COM1.1]\nName=Gate\n");
  CameraNames names(files());
  names.load();
  const QDateTime when = QFileInfo(user()).lastModified();
  EXPECT_FALSE(names.reloadIfChanged());
  writeFile(user(), "[COM1.1]\nName=Yard\n");
  QFile f(user());
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  f.close();
  EXPECT_TRUE(names.reloadIfChanged());
  EXPECT_EQ(names.entry(kCom1_1)->name, "Yard");
}

// A run that reads a copy of the user's kelvarin.conf (scripts/run) keeps the names beside the
// original: a names file in the copy's folder would be lost with it.
TEST(CameraNamesFolders, ARunsCopyOfTheSettingsKeepsTheUsersNamesFile) {
  const QTemporaryDir copyHome;
  qputenv("XDG_CONFIG_HOME", copyHome.path().toUtf8());
  qputenv("XDG_CONFIG_DIRS", "/etc/site");
  qputenv("KELVARIN_CONF_COPY_OF", "/home/someone/.config/kelvarin/kelvarin.conf");
  const CameraNames::Files copied = CameraNames::standardFiles();
  EXPECT_EQ(copied.user, QStringLiteral("/home/someone/.config/kelvarin/cameras.conf"));
  EXPECT_EQ(copied.system, QStringList{QStringLiteral("/etc/site/kelvarin/cameras.conf")});
  qunsetenv("KELVARIN_CONF_COPY_OF");
  EXPECT_EQ(CameraNames::standardFiles().user, copyHome.path() + "/kelvarin/cameras.conf");
  qunsetenv("XDG_CONFIG_HOME");
  qunsetenv("XDG_CONFIG_DIRS");
}

}  // namespace
