// The site's facts about each camera in cameras.conf (protocol, rate, how it answers position
// questions, presets kept as positions): values taken and refused with their line, the merge of
// the system file and the user's, and every key kept when the panel writes the file.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "platform/CameraNames.h"
#include "support/TextFiles.h"

namespace {

// These are the keys for the groups [COM1.1] and [COM2.7]: the first number follows COM, the
// second follows the dot.
const CameraKey kCom1_1{1, 1};
const CameraKey kCom2_7{2, 7};

using support::readFile;
using support::writeFile;

// Pairs a line to add to a group with a test of what the parsed entry must then hold.
struct TakenCase {
  const char* line;
  std::function<bool(const CameraEntry&)> holds;
};

void PrintTo(const TakenCase& c, std::ostream* os) {
  *os << c.line;
}

class Taken : public ::testing::TestWithParam<TakenCase> {};

TEST_P(Taken, IntoTheCamerasEntry) {
  const ParsedNames p =
      parseCameraNames(QByteArray("[COM1.1]\nName=Gate\n") + GetParam().line + "\n", "f");
  // gtest builds the message only on failure, so front() is read only when a refusal exists.
  ASSERT_TRUE(p.refusals.empty()) << p.refusals.front().text().toStdString();
  EXPECT_TRUE(GetParam().holds(p.book.at(kCom1_1)));
}

// Parsed decimals such as -12.5 or 0.25 are compared within 1e-9 rather than exactly.
bool near(double a, double b) {
  return a > b - 1e-9 && a < b + 1e-9;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Taken, ::testing::Values(
    TakenCase{"Protocol=Pelco-D",  [](const CameraEntry& e) { return e.protocol == 0; }},
    TakenCase{"Protocol=pelco-p",  [](const CameraEntry& e) { return e.protocol == 1; }},
    TakenCase{"protocol = B01",    [](const CameraEntry& e) { return e.protocol == 2; }},
    TakenCase{"Protocol=sl",       [](const CameraEntry& e) { return e.protocol == 3; }},
    TakenCase{"Baud=1200",         [](const CameraEntry& e) { return e.baud == 1200; }},
    TakenCase{"Baud=2400",         [](const CameraEntry& e) { return e.baud == 2400; }},
    TakenCase{"BAUD=9600",         [](const CameraEntry& e) { return e.baud == 9600; }},
    TakenCase{"Position=yes",      [](const CameraEntry& e) { return e.position.mode == PositionMode::PelcoD; }},
    TakenCase{"Position=True",     [](const CameraEntry& e) { return e.position.mode == PositionMode::PelcoD; }},
    TakenCase{"Position=Pelco-P",  [](const CameraEntry& e) { return e.position.mode == PositionMode::PelcoDInP; }},
    TakenCase{"Position=no",       [](const CameraEntry& e) {
      // Position=no, TiltUp=positive and Presets=numbers are default values, yet each still sets
      // its bit in positionKeys, so the word the file used is kept.
      return e.position.mode == PositionMode::Off && e.positionKeys == kPositionModeKey; }},
    TakenCase{"TiltUp=negative",   [](const CameraEntry& e) { return e.position.tiltUpNegative; }},
    TakenCase{"TiltUp=Positive",   [](const CameraEntry& e) {
      return !e.position.tiltUpNegative && e.positionKeys == kTiltUpKey; }},
    TakenCase{"PanOffset=-12.5",   [](const CameraEntry& e) { return near(e.position.panOffset, -12.5); }},
    TakenCase{"PanOffset=360",     [](const CameraEntry& e) { return near(e.position.panOffset, 360); }},
    TakenCase{"PanOffset=-360",    [](const CameraEntry& e) { return near(e.position.panOffset, -360); }},
    TakenCase{"PanOffset=+.25",    [](const CameraEntry& e) { return near(e.position.panOffset, 0.25); }},
    TakenCase{"Presets=positions", [](const CameraEntry& e) { return e.position.presetsAsPositions; }},
    TakenCase{"Presets=Numbers",   [](const CameraEntry& e) {
      return !e.position.presetsAsPositions && e.positionKeys == kPresetsKey; }},
    TakenCase{"Preset3Position=123.45,-10,37.5", [](const CameraEntry& e) {
      // Values are pan, tilt and zoom, in that order. Spaces after the commas and preset numbers
      // up to 255 are accepted, and a position on its own adds no preset name.
      return e.presetPositions.at(3) == PresetPosition{123.45, -10, 37.5}; }},
    TakenCase{"preset255position=359.99, 90, 100", [](const CameraEntry& e) {
      return e.presetPositions.at(255) == PresetPosition{359.99, 90, 100}; }},
    TakenCase{"Preset1Position=0,-90,0", [](const CameraEntry& e) {
      return e.presetPositions.at(1) == PresetPosition{0, -90, 0} && e.presets.empty(); }}));

// Pairs a line that must be refused with a piece of the reason it must give.
struct RefusedCase {
  const char* line;
  const char* why;  // part of the reason
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.line;
}

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, WithTheFileAndLineAndTheRestRead) {
  const ParsedNames p = parseCameraNames(
      QByteArray("[COM1.1]\nName=Gate\n") + GetParam().line + "\nPreset2=Dock\n", "cameras.conf");
  ASSERT_EQ(p.refusals.size(), 1U);
  const NameRefusal& r = p.refusals.front();
  EXPECT_EQ(r.text().left(19), "cameras.conf line 3");
  EXPECT_TRUE(r.why.contains(QLatin1String(GetParam().why))) << r.why.toStdString();
  const CameraEntry& e = p.book.at(kCom1_1);
  EXPECT_EQ(e.name, "Gate");
  EXPECT_EQ(e.presets.at(2), "Dock");
  // Nothing of the refused line is taken.
  EXPECT_FALSE(e.protocol);
  EXPECT_FALSE(e.baud);
  EXPECT_EQ(e.position, PositionSetup{});
  EXPECT_EQ(e.positionKeys, 0);
  EXPECT_TRUE(e.presetPositions.empty());
}

// Baud takes exact digits only, so a sign, a fraction or hex is refused, though PanOffset accepts
// "+.25". Position takes pelco-p but not pelco-d. PanOffset may reach ±360, while a preset's pan
// must be at least 0 and below 360. Preset numbers run from 1 to 255.
INSTANTIATE_TEST_SUITE_P(Table, Refused, ::testing::Values(
    RefusedCase{"Protocol=Pelco",             "not Pelco-D, Pelco-P, B01 or SL"},
    RefusedCase{"Protocol=",                  "not Pelco-D"},
    RefusedCase{"Protocol=Pelco-D,Pelco-P",   "not Pelco-D"},
    RefusedCase{"Baud=19200",                 "not 1200, 2400, 4800 or 9600"},
    RefusedCase{"Baud=2400.0",                "not 1200"},
    RefusedCase{"Baud=+2400",                 "not 1200"},
    RefusedCase{"Baud=0x960",                 "not 1200"},
    RefusedCase{"Position=maybe",             "not yes, no or pelco-p"},
    RefusedCase{"Position=pelco-d",           "not yes, no or pelco-p"},
    RefusedCase{"TiltUp=down",                "not negative or positive"},
    RefusedCase{"PanOffset=360.01",           "-360 to 360"},
    RefusedCase{"PanOffset=12,5",             "decimal point"},
    RefusedCase{"PanOffset=1e2",              "decimal point"},
    RefusedCase{"PanOffset=nan",              "decimal point"},
    RefusedCase{"Presets=names",              "not positions or numbers"},
    RefusedCase{"Preset3Position=360,0,0",    "pan is 0 to below 360"},
    RefusedCase{"Preset3Position=-0.5,0,0",   "pan is 0 to below 360"},
    RefusedCase{"Preset3Position=0,90.5,0",   "tilt is -90 to 90"},
    RefusedCase{"Preset3Position=0,0,100.1",  "zoom is 0 to 100"},
    RefusedCase{"Preset3Position=0,0",        "not PAN,TILT,ZOOM"},
    RefusedCase{"Preset3Position=1;2;3",      "not PAN,TILT,ZOOM"},
    RefusedCase{"Preset3Position=a,b,c",      "decimal point"},
    RefusedCase{"Preset0Position=0,0,0",      "bad number"},
    RefusedCase{"Preset256Position=0,0,0",    "bad number"},
    RefusedCase{"Colour=red",                 "unknown key"}));
// clang-format on

TEST(CameraFacts, EachFactOnceInAGroup) {
  const ParsedNames p = parseCameraNames(
      "[COM1.1]\nBaud=2400\nbaud=4800\nPreset3Position=1,2,3\nPreset3Position=4,5,6\n"
      "[COM1.2]\nBaud=4800\n",
      "f");
  ASSERT_EQ(p.refusals.size(), 2U);
  EXPECT_EQ(p.refusals[0].line, 3);
  EXPECT_TRUE(p.refusals[0].why.contains("duplicate"));
  EXPECT_EQ(p.refusals[1].line, 5);
  EXPECT_EQ(p.book.at(kCom1_1).baud, 2400);
  EXPECT_EQ(p.book.at(kCom1_1).presetPositions.at(3), (PresetPosition{1, 2, 3}));
  // Another camera's group names its own.
  EXPECT_EQ(p.book.at(CameraKey{1, 2}).baud, 4800);
}

// Builds an entry with every fact set, including all four position-key bits, for the round trip
// and the merge.
CameraEntry everyFact() {
  CameraEntry e;
  e.name = QStringLiteral("Gate");
  e.presets = {{3, QStringLiteral("Front door")}};
  e.protocol = 0;
  e.baud = 2400;
  // Sets PelcoDInP, tilt up negative, a -12.25 pan offset and presets as positions, written as
  // Position, TiltUp, PanOffset and Presets.
  e.position = PositionSetup{PositionMode::PelcoDInP, true, -12.25, true};
  e.positionKeys = kPositionModeKey | kTiltUpKey | kPanOffsetKey | kPresetsKey;
  e.presetPositions = {{3, {123.45, -10, 37.5}}, {9, {0.01, 90, 100}}};
  return e;
}

TEST(CameraFacts, WhatIsWrittenReadsBackTheSame) {
  CameraBook book;
  book[kCom1_1] = everyFact();
  // A camera with facts and no name is a camera of the file all the same.
  CameraEntry onlyRate;
  onlyRate.baud = 1200;
  book[kCom2_7] = onlyRate;
  // `no` and `positive` written as the file said them, not dropped as defaults.
  CameraEntry saidNo;
  saidNo.positionKeys = kPositionModeKey | kTiltUpKey;
  book[CameraKey{3, 1}] = saidNo;
  // The book is written and parsed again, and the whole of it, the onlyRate and saidNo entries
  // included, must come back equal.
  const QByteArray text = writeCameraNames(book);
  const ParsedNames back = parseCameraNames(text, "f");
  EXPECT_TRUE(back.refusals.empty()) << text.toStdString();
  EXPECT_EQ(back.book, book) << text.toStdString();
  // Keys are written in a fixed order: name, protocol, baud, the four position keys, then each
  // preset's name followed by its position, by preset number.
  EXPECT_TRUE(
      text.contains("\n[COM1.1]\nName=Gate\nProtocol=Pelco-D\nBaud=2400\nPosition=pelco-p\n"
                    "TiltUp=negative\nPanOffset=-12.25\nPresets=positions\n"
                    "Preset3=Front door\nPreset3Position=123.45,-10,37.5\n"
                    "Preset9Position=0.01,90,100\n"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("[COM3.1]\nPosition=no\nTiltUp=positive\n")) << text.toStdString();
}

// Merging goes key by key. The user's protocol, position mode and preset 3 position replace the
// system's, and whatever the user leaves out comes from the system entry.
TEST(CameraFacts, TheUsersFactsWinKeyByKey) {
  CameraBook system;
  system[kCom1_1] = everyFact();
  CameraEntry user;
  user.protocol = 1;
  user.position.mode = PositionMode::Off;
  user.positionKeys = kPositionModeKey;
  user.presetPositions = {{3, {1, 2, 3}}};
  CameraBook users;
  users[kCom1_1] = user;
  const CameraEntry m = mergeCameraNames(system, users).at(kCom1_1);
  EXPECT_EQ(m.protocol, 1);
  EXPECT_EQ(m.baud, 2400);                        // the user's file gives none
  EXPECT_EQ(m.position.mode, PositionMode::Off);  // the user's `no` over the system's
  EXPECT_TRUE(m.position.tiltUpNegative);         // the system's, untouched
  EXPECT_EQ(m.position.panOffset, -12.25);
  // Preset positions merge by number: preset 3 comes from the user, and preset 9 stays from the
  // system.
  EXPECT_EQ(m.presetPositions.at(3), (PresetPosition{1, 2, 3}));
  EXPECT_EQ(m.presetPositions.at(9), (PresetPosition{0.01, 90, 100}));
}

// Each test gets a fresh temporary directory. files() puts the user file inside it and leaves the
// other member empty.
class CameraFactsFiles : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  CameraNames::Files files() const { return {dir.filePath("user/cameras.conf"), {}}; }
  QTemporaryDir dir;
};

TEST_F(CameraFactsFiles, ANamesSaveKeepsEveryFact) {
  const QByteArray site =
      "[COM1.1]\nName=Gate\nprotocol=pelco-d\nBaud=2400\nPosition=yes\nTiltUp=negative\n"
      "PanOffset=7.5\nPresets=positions\nPreset3Position=10,20,30\n[COM2.7]\nBaud=4800\n";
  // The site file gives every fact for [COM1.1] and only a rate for [COM2.7].
  writeFile(files().user, site);
  CameraNames names(files());
  names.load();
  ASSERT_TRUE(names.problems().isEmpty());
  const CameraBook before = names.book();
  // Setting one name rewrites the file, and reading it back must give the same book with only that
  // name added.
  ASSERT_TRUE(names.setCameraName(kCom2_7, "Yard").ok());
  CameraBook expected = before;
  expected[kCom2_7].name = "Yard";
  EXPECT_EQ(parseCameraNames(readFile(files().user), "f").book, expected)
      << readFile(files().user).toStdString();
}

TEST_F(CameraFactsFiles, APresetKeptAsAPositionIsSavedAndCleared) {
  writeFile(files().user, "[COM1.1]\nPosition=yes\nPresets=positions\nPreset4=Dock\n");
  CameraNames names(files());
  names.load();
  // With a name, and without one: the name it has stays.
  ASSERT_TRUE(names.setPresetPosition(kCom1_1, 3, "Front door", {123.45, -10, 37.5}).ok());
  // An empty name keeps the name the preset already has, so preset 4 stays Dock.
  ASSERT_TRUE(names.setPresetPosition(kCom1_1, 4, QString(), {0, 0, 0}).ok());
  const CameraEntry onDisk = parseCameraNames(readFile(files().user), "f").book.at(kCom1_1);
  EXPECT_EQ(onDisk.presets, (std::map<int, QString>{{3, "Front door"}, {4, "Dock"}}));
  EXPECT_EQ(onDisk.presetPositions,
            (std::map<int, PresetPosition>{{3, {123.45, -10, 37.5}}, {4, {0, 0, 0}}}));
  // The Position=yes from the file survives the rewrite, and the entry in memory matches the one
  // on disk.
  EXPECT_EQ(onDisk.position.mode, PositionMode::PelcoD);
  EXPECT_EQ(*names.entry(kCom1_1), onDisk);

  // A preset cleared takes its position with it.
  ASSERT_TRUE(names.removePreset(kCom1_1, 3).ok());
  EXPECT_FALSE(names.entry(kCom1_1)->presetPositions.contains(3));
  EXPECT_FALSE(
      parseCameraNames(readFile(files().user), "f").book.at(kCom1_1).presetPositions.contains(3));

  // Refused before anything is written.
  const QByteArray kept = readFile(files().user);
  EXPECT_EQ(names.setPresetPosition(kCom1_1, 5, "x", {360, 0, 0}).outcome, NamesOutcome::Refused);
  EXPECT_EQ(names.setPresetPosition(kCom1_1, 5, "x", {0, -91, 0}).outcome, NamesOutcome::Refused);
  EXPECT_EQ(names.setPresetPosition(kCom1_1, 0, "x", {0, 0, 0}).outcome, NamesOutcome::Refused);
  EXPECT_EQ(names.setPresetPosition(kCom1_1, 5, "a\nb", {0, 0, 0}).outcome, NamesOutcome::Refused);
  EXPECT_EQ(readFile(files().user), kept);
}

}  // namespace
