// Choosing a camera applies what cameras.conf says of it (its protocol and its rate) through the
// panel's own lists, on the real panel with COM1 and COM2 on pseudo-terminals: a move held
// under the choice stops first, at the old protocol and rate, and goes on at the next tick on
// the new camera, in its protocol, at its rate. Frames worked by hand:
//   Pelco P: A0 <address - 1> <data 1..4> AF <XOR of bytes 0..6>   (A0 ^ AF = 0F)
//   Pelco D: FF <address> <data 1..4> <sum of bytes 1..5, low byte>
// UP at the speed box's 32 is 00 08 00 20; the stop is 00 00 00 00.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/StartCamera.h"
#include "support/GuiSupport.h"
#include "support/HexBytes.h"
#include "support/MotionRig.h"
#include "support/TextFiles.h"

namespace {

using namespace std::chrono_literals;

// Pelco P, camera 1: the stop the old camera gets.
const Bytes kStopP1 = hex("A0 00 00 00 00 00 AF 0F");
// Pelco P, camera 1, UP: the held move before the choice.
const Bytes kUpP1 = hex("A0 00 00 08 00 20 AF 27");

const QByteArray kSite =
    "[COM1.1]\nProtocol=Pelco-D\nBaud=4800\n"
    "[COM1.2]\nName=Gate\nProtocol=Pelco-D\nBaud=2400\n"
    "[COM1.3]\nprotocol=pelco-d\n"
    "[COM1.4]\nBaud=1200\n"
    "[COM1.5]\nProtocol=B01\n"
    "[COM1.7]\nName=Yard\n"
    "[COM2.6]\nProtocol=Pelco-D\nBaud=4800\n";

enum class Path : std::uint8_t {
  Camera,   // the Cameras window's choice
  Address,  // the keyboard's, the controller's D-pad's and remote `camera N`
  List,     // the operator's own address list, by its keys
};

struct ChooseCase {
  const char* what;
  CameraKey camera;
  Path path;
  const char* rateLine;  // the trace's line for the new rate, or nothing
  const char* next;      // the next tick's frame on the new camera; empty: it frames nothing
  int protocol;          // the protocol list's index after the choice
  speed_t speed;         // the line's rate after the choice
};

void PrintTo(const ChooseCase& c, std::ostream* os) {
  *os << c.what;
}

// Only the frames and the rate changes, in the order TComm wrote them.
QStringList framesAndRates(const QStringList& lines, qsizetype from) {
  QStringList out;
  for (qsizetype i = from; i < lines.size(); ++i) {
    if (lines[i].startsWith("frame ") || lines[i].startsWith("rate ")) {
      out << lines[i];
    }
  }
  return out;
}

class ChooseApplies : public ::testing::TestWithParam<ChooseCase> {
 protected:
  ChooseApplies()
      : panel(
            gui::shippedLikeCheck(),
            [this](const QString& name) {
              if (name == "COM1") {
                return QString::fromStdString(panel.pty.slavePath());
              }
              return name == "COM2" ? QString::fromStdString(com2.slavePath()) : QString();
            },
            &trace) {}

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const QString user = dir.filePath("cameras.conf");
    support::writeFile(user, kSite);
    panel.form1->useCameraFiles({user, {}});
    panel.logIn();
    ASSERT_TRUE(gui::eventually([&] { return panel.form1->isEnabled(); }));
    panel.quiet();
  }

  PtyPair com2;
  TraceLog trace;
  gui::Panel panel;
  QTemporaryDir dir;
};

TEST_P(ChooseApplies, TheStopFirstAtTheOldProtocolAndRateThenTheCamerasOwn) {
  const ChooseCase& c = GetParam();
  auto* protocol = panel.in1<QComboBox>("protocol");
  auto* bps = panel.in1<QComboBox>("bps");
  ASSERT_EQ(protocol->currentText(), "Pelco-P");
  ASSERT_EQ(bps->currentText(), "9600");

  panel.form1->motion().Press(MoveInput::Mouse, Direction::Up);
  ASSERT_EQ(hexText(panel.frames(8)), hexText(kUpP1));

  const qsizetype mark = trace.lines.size();
  switch (c.path) {
    case Path::Camera:
      panel.form1->chooseCamera(c.camera);
      break;
    case Path::Address:
      panel.form1->chooseAddress(c.camera.address - 1);
      break;
    case Path::List: {
      auto* address = panel.in1<QComboBox>("address");
      ASSERT_EQ(address->currentIndex(), c.camera.address - 2);
      QTest::keyClick(address, Qt::Key_Down);
      break;
    }
  }
  // The stop left at once, on the old line, before any change took effect.
  EXPECT_EQ(hexText(panel.pty.read(8)), hexText(kStopP1));
  PtyPair& line = c.camera.port == 2 ? com2 : panel.pty;

  QStringList wanted{frameLine(kStopP1)};
  if (c.rateLine != nullptr) {
    wanted << QString::fromLatin1(c.rateLine);
  }
  const Bytes next = hex(c.next);
  if (!next.empty()) {
    wanted << frameLine(next);
    EXPECT_EQ(hexText(line.read(next.size(), 2s)), hexText(next));
  } else {
    gui::runFor(gui::kMoreThanATick);
  }
  EXPECT_EQ(framesAndRates(trace.lines, mark).mid(0, wanted.size()), wanted)
      << trace.lines.mid(mark).join('\n').toStdString();
  if (next.empty()) {
    EXPECT_EQ(framesAndRates(trace.lines, mark).size(), wanted.size());
  }
  EXPECT_EQ(panel.form1->selectedCamera(), c.camera);
  EXPECT_EQ(protocol->currentIndex(), c.protocol);
  EXPECT_EQ(outputSpeedOf(line.masterFd()), c.speed);
  EXPECT_EQ(bps->currentText().toInt(), c.speed == B1200   ? 1200
                                        : c.speed == B2400 ? 2400
                                        : c.speed == B4800 ? 4800
                                                           : 9600);
  panel.form1->motion().StopMove(MoveInput::Mouse);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, ChooseApplies, ::testing::Values(
    ChooseCase{"protocol and rate",      {1, 2}, Path::Camera,  "rate 2400", "FF 02 00 08 00 20 2A",    0, B2400},
    ChooseCase{"the same camera",        {1, 1}, Path::Camera,  "rate 4800", "FF 01 00 08 00 20 29",    0, B4800},
    ChooseCase{"protocol only, any case", {1, 3}, Path::Camera, nullptr,     "FF 03 00 08 00 20 2B",    0, B9600},
    ChooseCase{"rate only",              {1, 4}, Path::Camera,  "rate 1200", "A0 03 00 08 00 20 AF 24", 1, B1200},
    ChooseCase{"neither",                {1, 7}, Path::Camera,  nullptr,     "A0 06 00 08 00 20 AF 21", 1, B9600},
    ChooseCase{"a protocol that frames nothing", {1, 5}, Path::Camera, nullptr, "",                   2, B9600},
    ChooseCase{"another port",           {2, 6}, Path::Camera,  "rate 4800", "FF 06 00 08 00 20 2E",    0, B4800},
    ChooseCase{"by address",             {1, 2}, Path::Address, "rate 2400", "FF 02 00 08 00 20 2A",    0, B2400},
    ChooseCase{"by the address list",    {1, 2}, Path::List,    "rate 2400", "FF 02 00 08 00 20 2A",    0, B2400}));
// clang-format on

// [panel] StartCamera, and RememberCamera's state file: the camera is chosen after the login as
// the Cameras window chooses it (its facts applied), and the one the panel ends on is kept.
TEST(StartCamera, ChosenAfterTheLoginAndTheLastOneKept) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString user = dir.filePath("cameras.conf");
  support::writeFile(user, kSite);
  const QString state = dir.filePath("state/kelvarin/last-camera");
  ASSERT_EQ(writeLastCamera(state, CameraKey{1, 3}), std::nullopt);

  {
    gui::Panel panel;
    panel.form1->useCameraFiles({user, {}});
    // The state file wins over StartCamera once it names a camera.
    panel.form1->startAt(CameraKey{1, 2}, true, state);
    gui::runFor(50ms);
    EXPECT_EQ(panel.form1->selectedCamera(), (CameraKey{1, 1}));  // not before the login
    panel.logIn();
    ASSERT_TRUE(gui::eventually([&] { return panel.form1->selectedCamera() == CameraKey{1, 3}; }));
    EXPECT_EQ(panel.in1<QComboBox>("protocol")->currentText(), "Pelco-D");
    panel.form1->chooseCamera(CameraKey{1, 4});
    panel.form1->Close();
  }
  EXPECT_EQ(readLastCamera(state), (CameraKey{1, 4}));

  {
    gui::Panel panel;
    panel.form1->useCameraFiles({user, {}});
    panel.form1->startAt(CameraKey{1, 2}, false, state);
    panel.logIn();
    ASSERT_TRUE(gui::eventually([&] { return panel.form1->selectedCamera() == CameraKey{1, 2}; }));
    EXPECT_EQ(panel.in1<QComboBox>("bps")->currentText(), "2400");
    EXPECT_EQ(outputSpeedOf(panel.pty.masterFd()), B2400);
    panel.form1->chooseCamera(CameraKey{1, 7});
    panel.form1->Close();
  }
  // Not remembering, the state file is left as it was.
  EXPECT_EQ(readLastCamera(state), (CameraKey{1, 4}));
}

}  // namespace
