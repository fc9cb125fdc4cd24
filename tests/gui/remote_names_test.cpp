// Names over remote control, on the real panel: a client on 127.0.0.1 calls presets by name,
// sets and clears them with their names, and reads the cameras line and the status's name.
// Frames worked by hand (Pelco P): A0 <address - 1> 00 <03 set, 05 clear, 07 call> 00 N AF
// <XOR of bytes 0..6>, where A0 ^ AF ^ 07 = 08, ^ 03 = 0C, ^ 05 = 0A.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "input/remote/RemoteControl.h"
#include "input/remote/RemoteNames.h"
#include "input/remote/RemoteSettings.h"
#include "support/CheapHash.h"
#include "support/GuiSupport.h"
#include "support/HexBytes.h"
#include "support/LineClient.h"

namespace {

// The token clients send in clear, while the remote is given only its cheapHash in SetUp.
const QByteArray kToken = "5e5e7a7a1c1c2b2b3d3d4e4e5f5f6a6a";
// Sections sit out of order on purpose: COM1.4 comes last here but second in the cameras answer,
// and its name mixes non-ASCII bytes with ':', ',' and '=', which only percent-encoding keeps
// apart from the answer's own separators.
const QByteArray kSite =
    "[COM1.1]\nName=Gate\nPreset3=Front door\nPreset12=Dock\n"
    "[COM2.7]\nName=Yard\nPreset200=Loading bay\n"
    "[COM2.9]\nPreset5=Pier\n"
    "[COM1.4]\nName=\xE5\xA4\xA7\xE9\x97\xA8:1,=\n";

// An unreadable file reads as empty, so the contains checks fail instead of the test stopping.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RemoteNamesTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free loopback port, read back from serverPort; quiet after the
  // login drains the line so each test reads only its own commands' frames.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    user = dir.filePath("cameras.conf");
    QFile f(user);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kSite);
    f.close();
    panel.form1->useCameraFiles({user, {}});
    RemoteOptions options;
    options.address = QHostAddress::LocalHost;
    options.port = 0;
    options.tokenHash = cheapHash(kToken).toStdString();
    QString error;
    ASSERT_TRUE(panel.form1->attachRemote(options, &error)) << error.toStdString();
    panel.logIn();
    ASSERT_TRUE(gui::eventually([&] { return panel.form1->isEnabled(); }));
    panel.quiet();
    client = std::make_unique<support::LineClient>(panel.form1->remote()->serverPort());
    ASSERT_TRUE(client->connected());
    ASSERT_EQ(ask("auth " + kToken), "ok");
  }
  QByteArray ask(const QByteArray& line) {
    client->send(line + "\n");
    return client->answer();
  }

  gui::Panel panel;
  QTemporaryDir dir;
  QString user;
  std::unique_ptr<support::LineClient> client;
};

// COM1.4 has no presets, so its entry ends at its second colon; COM2.9 has no Name, so its name
// field is empty.
TEST_F(RemoteNamesTest, CamerasListsEveryNamedCameraSortedAndEncoded) {
  EXPECT_EQ(ask("cameras"),
            "ok COM1.1:Gate:3=Front%20door,12=Dock COM1.4:%E5%A4%A7%E9%97%A8%3A1%2C%3D: "
            "COM2.7:Yard:200=Loading%20bay COM2.9::5=Pier");
}

TEST_F(RemoteNamesTest, NoFileAnswersOk) {
  QFile::remove(user);
  panel.form1->useCameraFiles({user, {}});
  EXPECT_EQ(ask("cameras"), "ok");
}

// Camera 1 maps to [COM1.1]; camera 2 has no section, so its name is empty.
TEST_F(RemoteNamesTest, StatusEndsWithTheCamerasName) {
  EXPECT_EQ(ask("status"),
            "ok camera=1 protocol=Pelco-P port=COM1 baud=9600 link=up logged-in=yes moving=no "
            "camera-name=Gate");
  EXPECT_EQ(ask("camera 4"), "ok");
  EXPECT_TRUE(ask("status").endsWith(" camera-name=%E5%A4%A7%E9%97%A8%3A1%2C%3D"));
  EXPECT_EQ(ask("camera 2"), "ok");
  EXPECT_TRUE(ask("status").endsWith(" moving=no camera-name="));
}

// Names match without regard to case: "front DOOR" calls preset 3, framed 07 00 03 with check 08 ^
// 03 = 0B; "dock" gives 0C and 08 ^ 0C = 04.
TEST_F(RemoteNamesTest, PresetCallByNameOnTheCameraSelected) {
  EXPECT_EQ(ask("preset call front DOOR"), "ok");
  EXPECT_EQ(hexText(panel.quiet()), "A0 00 00 07 00 03 AF 0B");
  EXPECT_EQ(ask("preset call dock"), "ok");
  EXPECT_EQ(hexText(panel.quiet()), "A0 00 00 07 00 0C AF 04");
  // A number is still a number; a name of another camera is not this one's.
  EXPECT_EQ(ask("preset call 12"), "ok");
  EXPECT_EQ(hexText(panel.quiet()), "A0 00 00 07 00 0C AF 04");
  // Loading bay is COM2.7's preset and "Front" is only part of a name, so neither matches on
  // COM1.1.
  EXPECT_EQ(ask("preset call Loading bay"), "error no preset Loading%20bay");
  EXPECT_EQ(ask("preset call Front"), "error no preset Front");
  EXPECT_TRUE(panel.quiet().empty());
}

// 200 is C8: set checks 0C ^ C8 = C4, call 08 ^ C8 = C0, clear 0A ^ C8 = C2; the name goes into
// COM1.1's section only, leaving COM2.7's Preset200 and the other lines in place.
TEST_F(RemoteNamesTest, PresetSetAndClearKeepTheFile) {
  EXPECT_EQ(ask("preset set 200 Roof top"), "ok");
  EXPECT_EQ(hexText(panel.quiet()), "A0 00 00 03 00 C8 AF C4");
  EXPECT_TRUE(readFile(user).contains("Preset200=Roof top\n"));
  EXPECT_EQ(ask("preset call roof top"), "ok");
  EXPECT_EQ(hexText(panel.quiet()), "A0 00 00 07 00 C8 AF C0");
  EXPECT_EQ(ask("preset clear 200"), "ok");
  EXPECT_EQ(hexText(panel.quiet()), "A0 00 00 05 00 C8 AF C2");
  EXPECT_FALSE(readFile(user).contains("Roof"));
  EXPECT_TRUE(readFile(user).contains("Preset200=Loading bay\n"));
  EXPECT_TRUE(readFile(user).contains("Preset3=Front door\n"));
  EXPECT_EQ(ask("preset call roof top"), "error no preset roof%20top");
  // A name the file cannot hold sets nothing.
  EXPECT_EQ(ask("preset set 9 " + QByteArray(65, 'x')),
            "error the name is longer than 64 characters");
  EXPECT_TRUE(panel.quiet().empty());
}

// Letters, digits and -_.~ pass unchanged; every other byte, multibyte ones included, becomes %
// and two uppercase hex digits.
TEST(RemoteNamesWire, PercentEncodingKeepsOnlyTheUnreservedBytes) {
  EXPECT_EQ(percentEncode("Az09-_.~"), "Az09-_.~");
  EXPECT_EQ(percentEncode("a b:c,d=e%"), "a%20b%3Ac%2Cd%3De%25");
  EXPECT_EQ(percentEncode("\xE9\x97\xA8"), "%E9%97%A8");
  EXPECT_EQ(percentEncode(""), "");
}

}  // namespace
