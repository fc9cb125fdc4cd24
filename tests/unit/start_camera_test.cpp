// Where the panel starts: [panel] StartCamera and RememberCamera as written or refused with
// their file, and the small state file that keeps the last camera (whole or not at all).
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/Settings.h"
#include "platform/StartCamera.h"

namespace {

// One line placed under [panel], with the StartCamera and RememberCamera values it must yield.
// When the line is refused, refused is text that the single problem must contain.
struct PanelCase {
  const char* ini;
  std::optional<CameraKey> start;
  bool remember;
  const char* refused;  // part of the one report; nullptr: none
};

// Prints only the ini line, so a failing case is named by its text.
void PrintTo(const PanelCase& c, std::ostream* os) {
  *os << c.ini;
}

class PanelGroup : public ::testing::TestWithParam<PanelCase> {
 protected:
  QTemporaryDir dir;
};

// Case and spaces around = are accepted, as com2.255 shows. Address 0, a missing address and a
// list are each refused and leave StartCamera unset. RememberCamera takes yes, On or false, and
// any other word is refused while it stays no.
TEST_P(PanelGroup, ReadsOrNamesWhatIsWrong) {
  const PanelCase& c = GetParam();
  const QString path = dir.filePath("kelvarin.conf");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray("[panel]\n") + c.ini + "\n");
  file.close();
  const PanelOptionsRead read = readPanelOptions(Settings({path}));
  EXPECT_EQ(read.options.startCamera, c.start);
  EXPECT_EQ(read.options.rememberCamera, c.remember);
  if (c.refused == nullptr) {
    EXPECT_TRUE(read.problems.isEmpty()) << read.problems.join("|").toStdString();
  } else {
    // A refused value must give exactly one problem, and that problem must name the file's path.
    ASSERT_EQ(read.problems.size(), 1);
    EXPECT_TRUE(read.problems.front().contains(QLatin1String(c.refused)))
        << read.problems.front().toStdString();
    EXPECT_TRUE(read.problems.front().contains(path)) << read.problems.front().toStdString();
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, PanelGroup, ::testing::Values(
    PanelCase{"",                              std::nullopt,    false, nullptr},
    PanelCase{"StartCamera=COM1.1",            CameraKey{1, 1}, false, nullptr},
    PanelCase{"StartCamera = com2.255",        CameraKey{2, 255}, false, nullptr},
    PanelCase{"StartCamera=COM1.0",            std::nullopt,    false, "StartCamera under [panel] in"},
    PanelCase{"StartCamera=COM1",              std::nullopt,    false, "not COMn.ADDRESS"},
    PanelCase{"StartCamera=COM1.1, COM1.2",    std::nullopt,    false, "not COMn.ADDRESS"},
    PanelCase{"RememberCamera=yes",            std::nullopt,    true,  nullptr},
    PanelCase{"RememberCamera=On",             std::nullopt,    true,  nullptr},
    PanelCase{"RememberCamera=false",          std::nullopt,    false, nullptr},
    PanelCase{"RememberCamera=always",         std::nullopt,    false, "not yes or no: the default no"}));
// clang-format on

TEST(LastCamera, KeptWholeAndReadBack) {
  QTemporaryDir dir;
  // The folder is made on the first write.
  const QString path = dir.filePath("state/kelvarin/last-camera");
  // A file that does not exist yet reads as no camera, not as an error.
  EXPECT_EQ(readLastCamera(path), std::nullopt);
  // An empty optional means the write worked; it also creates the state/kelvarin folders.
  EXPECT_EQ(writeLastCamera(path, CameraKey{2, 17}), std::nullopt);
  EXPECT_EQ(readLastCamera(path), (CameraKey{2, 17}));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The file holds one COMn.ADDRESS line with a trailing newline.
  EXPECT_EQ(f.readAll(), "COM2.17\n");
  f.close();
  // Anything else in it starts the panel as designed.
  for (const QByteArray& junk :
       {QByteArray("COM2.300\n"), QByteArray("\xFF\xFE"), QByteArray(), QByteArray(4096, '1')}) {
    // Truncate makes each junk value replace the file whole. An address over 255, bytes that are
    // not text, an empty file and 4096 digits must all read as no camera.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(junk);
    f.close();
    EXPECT_EQ(readLastCamera(path), std::nullopt) << junk.left(16).toStdString();
  }
}

TEST(LastCamera, TheStateFolderFollowsXdg) {
  // Saved here and put back at the end; the checks are EXPECT, not ASSERT, so the test reaches the
  // restore even after a failure.
  const QByteArray saved = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", "/var/tmp/somewhere");
  EXPECT_EQ(lastCameraFile(), "/var/tmp/somewhere/kelvarin/last-camera");
  // A relative value is invalid and ignored.
  qputenv("XDG_STATE_HOME", "relative/state");
  // With the relative value ignored, the path falls back to .local/state under an absolute home
  // folder.
  EXPECT_TRUE(lastCameraFile().endsWith("/.local/state/kelvarin/last-camera"));
  EXPECT_TRUE(lastCameraFile().startsWith('/'));
  qputenv("XDG_STATE_HOME", saved);
}

}  // namespace
