// The watch against the virtual camera answering on its pseudo-terminal, in each of the faults
// the field has (its options), wired as the panel wires it: every answer is read, no byte of
// the line is misread, and a go-to to pan 180.00 is seen arriving.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <array>

#include "command/CameraMotion.h"
#include "link/Comm1.h"
#include "link/CommSink.h"
#include "link/PositionWatch.h"
#include "support/EventLoop.h"
#include "support/FakePanel.h"

namespace {

using namespace std::chrono_literals;

struct SimCase {
  const char* name;
  QStringList options;
  int address;  // the camera's number, 1..255
  PositionMode mode;
  bool silentWhileMoving = false;
};

void PrintTo(const SimCase& c, std::ostream* out) {
  *out << c.name;
}

class AgainstTheSim : public ::testing::TestWithParam<SimCase> {};

TEST_P(AgainstTheSim, EveryAnswerIsReadAndAGoToIsSeenArriving) {
  const SimCase& c = GetParam();
  QTemporaryDir dir;
  const QString pathFile = dir.filePath(QStringLiteral("sim.path"));
  QProcess sim;
  sim.setStandardOutputFile(QProcess::nullDevice());
  sim.setStandardErrorFile(dir.filePath(QStringLiteral("sim.err")));
  sim.start(QStringLiteral(KELVARIN_SIM_BINARY),
            QStringList{QStringLiteral("--path-file"), pathFile} + c.options);
  ASSERT_TRUE(sim.waitForStarted());
  ASSERT_TRUE(support::eventually([&] { return QFile::exists(pathFile); }, 5s));
  QFile file(pathFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString device = QString::fromUtf8(file.readAll()).trimmed();

  TComm comm;
  configureComm1(comm);
  comm.setPortResolver([&](const QString&) { return device; });
  comm.Open();
  ASSERT_TRUE(comm.IsOpen());
  CommSink sink(comm);
  PositionWatch watch(comm, sink);
  // A slack that outlasts a busy machine's scheduling of the sim: the windows themselves are
  // tested on a fake clock; here the answers must be read, not timed (short enough still for
  // three misses while a mute camera moves).
  PositionScheduler::Options options;
  options.serialSlack = 400ms;
  watch.setOptions(options);
  FakePanel panel;
  panel.protocol = c.mode == PositionMode::PelcoDInP ? 1 : 0;
  panel.address = c.address - 1;
  const CameraKey key{1, c.address};
  watch.setSetupOf([&](const CameraKey& k) {
    PositionSetup setup;
    setup.mode = k == key ? c.mode : PositionMode::Off;
    return setup;
  });
  watch.setSelection([&] { return PositionWatch::Selection{key, panel.protocol}; });
  TCommandRecord record;
  CameraMotion motion(panel, watch.sink(), record);
  watch.setMoving([&] { return motion.moving(); });
  QTimer ticks;
  ticks.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    motion.Timer2Timer();
    watch.tick();
  });
  ticks.start(300);
  watch.selectionChanged();

  const auto all = [&] {
    const PositionView v = watch.view(key);
    return v.pan && v.tilt && v.zoom;
  };
  ASSERT_TRUE(support::eventually(all, 5s)) << static_cast<int>(watch.view(key).state);
  EXPECT_EQ(watch.view(key).state, PositionState::Ok);

  const std::array goal{AxisGoal{PositionAxis::Pan, 18000}};
  ASSERT_EQ(motion.GoTo(MoveInput::Remote, goal), MoveOutcome::Sent);
  const auto arrived = [&] { return watch.view(key).pan->raw == 18000; };
  const bool seen = support::eventually(
      [&] { return arrived() || watch.view(key).state == PositionState::NoAnswer; }, 10s);
  ASSERT_TRUE(seen) << watch.view(key).pan->raw;
  if (c.silentWhileMoving) {
    // Three questions unanswered while it moved: not asked again until the operator asks.
    ASSERT_EQ(watch.view(key).state, PositionState::NoAnswer);
    support::runFor(3500ms);  // the go-to's time at 64 degrees a second
    EXPECT_EQ(watch.view(key).state, PositionState::NoAnswer);
    bool answered = false;
    watch.ask(key, [&](bool ok) { answered = ok; });
    EXPECT_TRUE(support::eventually([&] { return answered; }, 3s));
  }
  EXPECT_TRUE(arrived()) << watch.view(key).pan->raw;
  motion.EndGoTo(MoveInput::Remote, true);
  EXPECT_EQ(watch.skippedBytes(), 0U) << "a byte of the line was not part of a frame";
  EXPECT_EQ(watch.view(key).state, PositionState::Ok);
}

QStringList args(std::initializer_list<const char*> list) {
  QStringList out{QStringLiteral("--answer")};
  for (const char* a : list) {
    out << QString::fromLatin1(a);
  }
  return out;
}

constexpr PositionMode kD = PositionMode::PelcoD;

// clang-format off
INSTANTIATE_TEST_SUITE_P(Faults, AgainstTheSim, ::testing::Values(
    SimCase{"plain", args({}), 1, kD},
    SimCase{"echo", args({"--echo"}), 1, kD},
    SimCase{"split", args({"--split", "2", "--split-gap", "4"}), 1, kD},
    SimCase{"delay_and_jitter", args({"--delay", "40", "--jitter", "30"}), 1, kD},
    SimCase{"another_camera_answers_too", args({"--other-camera", "2"}), 1, kD},
    SimCase{"reports_by_itself", args({"--reports", "150"}), 1, kD},
    SimCase{"address_0x59", args({"--echo"}), 0x59, kD},
    SimCase{"address_0x08", args({"--echo"}), 0x08, kD},
    SimCase{"ack_by_address", args({"--ack-sum", "address", "--ack-all"}), 1, kD},
    SimCase{"mute_while_moving", args({"--mute-moving"}), 1, kD, true},
    SimCase{"pelco_p_framing", args({"--echo"}), 1, PositionMode::PelcoDInP}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
