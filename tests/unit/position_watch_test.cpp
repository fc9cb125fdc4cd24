// The watch on a real line (a pseudo-terminal the test answers from), wired as the panel wires
// it: the owner of motion writes through it, its questions go on the same line, the camera's
// answers come back through TComm. Pelco D camera 1: ask pan FF 01 00 51 00 00 52, answer
// 90.00 FF 01 00 59 23 28 A5; ask tilt FF 01 00 53 00 00 54.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "command/CameraMotion.h"
#include "link/Comm1.h"
#include "link/CommSink.h"
#include "link/PositionWatch.h"
#include "support/EventLoop.h"
#include "support/FakePanel.h"
#include "support/HexBytes.h"
#include "support/Pty.h"

namespace {

using namespace std::chrono_literals;

const CameraKey kCamera1{1, 1};

struct Rig {
  explicit Rig(PositionMode mode) {
    configureComm1(comm);
    comm.setPortResolver(
        [this](const QString&) { return QString::fromStdString(pty.slavePath()); });
    comm.Open();
    panel.protocol = 0;
    watch.setSetupOf([mode](const CameraKey& key) {
      PositionSetup setup;
      setup.mode = key == kCamera1 ? mode : PositionMode::Off;
      return setup;
    });
    watch.setSelection([this] {
      return PositionWatch::Selection{CameraKey{1, panel.address + 1}, panel.protocol};
    });
    watch.setMoving([this] { return motion.moving(); });
    watch.selectionChanged();
  }
  void send(const char* bytes) { pty.write(hex(bytes)); }
  std::string read(std::size_t count, std::chrono::milliseconds timeout = 3s) {
    return hexText(pty.read(count, timeout));
  }

  PtyPair pty;
  TComm comm;
  CommSink sink{comm};
  PositionWatch watch{comm, sink};
  FakePanel panel;
  TCommandRecord record;
  CameraMotion motion{panel, watch.sink(), record};
};

TEST(PositionWatch, AnAnswerIsShownInTheTurnItIsRead) {
  Rig rig(PositionMode::PelcoD);
  EXPECT_EQ(rig.watch.view(kCamera1).state, PositionState::Unknown);
  EXPECT_EQ(rig.read(7), "FF 01 00 51 00 00 52");  // half a second after the start
  // A listener after the watch's own sees the change already made.
  QSignalSpy changed(&rig.watch, &PositionWatch::changed);
  int seenInTheTurn = -1;
  QObject::connect(&rig.comm, &TComm::received,
                   [&](const QByteArray&) { seenInTheTurn = static_cast<int>(changed.size()); });
  // The adapter's echo of the question, then the answer split in two reads.
  rig.send("FF 01 00 51 00 00 52 FF 01 00");
  QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  rig.send("59 23 28 A5");
  ASSERT_TRUE(changed.wait(2000));
  EXPECT_GE(seenInTheTurn, 1);
  EXPECT_EQ(changed.at(0).at(0).value<CameraKey>(), kCamera1);
  const PositionView view = rig.watch.view(kCamera1);
  EXPECT_EQ(view.state, PositionState::Ok);
  ASSERT_TRUE(view.pan.has_value());
  EXPECT_EQ(view.pan->raw, 9000);
  EXPECT_FALSE(view.tilt.has_value());
  EXPECT_EQ(rig.read(7), "FF 01 00 53 00 00 54");  // at once, the line being idle
  EXPECT_EQ(rig.watch.skippedBytes(), 0U);
  EXPECT_EQ(rig.watch.view(CameraKey{1, 2}).state, PositionState::Off);
}

// A stop while the question is out goes at once, and again when its window closes.
TEST(PositionWatch, AStopWithAQuestionOutGoesAtOnceAndAgain) {
  Rig rig(PositionMode::PelcoD);
  rig.motion.Press(MoveInput::Mouse, Direction::Up);
  rig.motion.Timer2Timer();
  rig.watch.tick();
  EXPECT_EQ(rig.read(14), "FF 01 00 08 00 20 29 FF 01 00 53 00 00 54");
  rig.motion.StopMove(MoveInput::Mouse);
  EXPECT_EQ(rig.read(7, 50ms), "FF 01 00 00 00 00 01");
  EXPECT_EQ(rig.read(7), "FF 01 00 00 00 00 01");
}

TEST(PositionWatch, ThreeUnansweredAndTheCameraIsShownNoAnswer) {
  Rig rig(PositionMode::PelcoD);
  QSignalSpy changed(&rig.watch, &PositionWatch::changed);
  EXPECT_EQ(rig.read(21), "FF 01 00 51 00 00 52 FF 01 00 53 00 00 54 FF 01 00 55 00 00 56");
  ASSERT_TRUE(changed.wait(2000));
  EXPECT_EQ(rig.watch.view(kCamera1).state, PositionState::NoAnswer);
  std::vector<bool> done;
  rig.watch.ask(kCamera1, [&](bool answered) { done.push_back(answered); });
  EXPECT_EQ(rig.watch.view(kCamera1).state, PositionState::Unknown);
  EXPECT_EQ(rig.read(7), "FF 01 00 51 00 00 52");
  rig.send("FF 01 00 59 23 28 A5");
  EXPECT_EQ(rig.read(7), "FF 01 00 53 00 00 54");
  rig.send("FF 01 00 5B 03 E8 47");
  EXPECT_EQ(rig.read(7), "FF 01 00 55 00 00 56");
  rig.send("FF 01 00 5D 80 00 DE");
  support::eventually([&] { return !done.empty(); }, 2s);
  EXPECT_EQ(done, std::vector<bool>{true});
  const PositionView view = rig.watch.view(kCamera1);
  EXPECT_EQ(view.state, PositionState::Ok);
  EXPECT_EQ(view.tilt->raw, 1000);
  EXPECT_EQ(view.zoom->raw, 32768);
}

// With no camera set to answer, the line carries the owner's frames and nothing else, and its
// input is not kept.
TEST(PositionWatch, NoCameraSetToAnswerAddsNothing) {
  Rig rig(PositionMode::Off);
  rig.motion.Press(MoveInput::Mouse, Direction::Up);
  rig.motion.Timer2Timer();
  rig.watch.tick();
  rig.motion.StopMove(MoveInput::Mouse);
  rig.send("FF 01 00 59 23 28 A5");
  EXPECT_EQ(hexText(rig.pty.readUntilQuiet(1500ms)), "FF 01 00 08 00 20 29 FF 01 00 00 00 00 01");
  EXPECT_FALSE(rig.comm.line()->listening());
  EXPECT_EQ(rig.watch.view(kCamera1).state, PositionState::Off);
}

}  // namespace
