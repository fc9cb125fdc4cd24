// TComm over a line that opens in the background, as a network line does: nothing is written
// until it is up, a failure is reported as a signal, a port choice keeps the old line until the
// new one is up, and a lost link is retried by itself at growing pauses. The line here is a
// stand-in with the network lines' contract, driven by the test, so that every outcome can be
// chosen; the real network lines have their own tests against ser2net.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMap>
#include <QSignalSpy>
#include <chrono>
#include <vector>

#include "link/Comm1.h"
#include "serial/CommLineFactory.h"
#include "serial/TComm.h"
#include "support/FakeNetLine.h"
#include "support/Pty.h"

namespace {

using namespace std::chrono_literals;
using Bytes = PtyPair::Bytes;

const Bytes kStopP{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};

class CommNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    configureComm1(comm);
    ports[QStringLiteral("COM1")] = QStringLiteral("tcp://127.0.0.1:4001");
    ports[QStringLiteral("COM2")] = QStringLiteral("rfc2217://127.0.0.1:4002");
    ports[QStringLiteral("COM3")] = QString::fromStdString(pty.slavePath());
    comm.setPortResolver([this](const QString& name) { return ports.value(name); });
    comm.setLineFactory([this](const PortAddress& address, QObject* parent) {
      if (address.isNetwork()) {
        ++made;
        return std::unique_ptr<CommLine>(std::make_unique<FakeNetLine>(address, parent, lines));
      }
      return makeCommLine(address, parent);
    });
  }

  bool write(const Bytes& bytes) { return comm.Write(bytes.data(), bytes.size()); }
  FakeNetLine* latest() { return lines.empty() ? nullptr : lines.back(); }
  // Waits for the next line TComm makes by itself (lines it let go are deleted meanwhile).
  FakeNetLine* nextLineWithin(std::chrono::milliseconds timeout) {
    const int before = made;
    QDeadlineTimer deadline(timeout);
    while (made == before && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return made > before ? latest() : nullptr;
  }

  PtyPair pty;
  QMap<QString, QString> ports;
  std::vector<FakeNetLine*> lines;
  int made = 0;
  TComm comm;
};

TEST_F(CommNetwork, OpenReturnsAtOnceAndFramesWaitForNothing) {
  QSignalSpy opened(&comm, &TComm::opened);
  comm.Open();
  ASSERT_NE(latest(), nullptr);
  EXPECT_TRUE(latest()->opening);
  EXPECT_FALSE(comm.IsOpen());
  EXPECT_FALSE(write(kStopP)) << "dropped while the link is not up";

  latest()->comeUp();
  EXPECT_EQ(opened.count(), 1);
  EXPECT_TRUE(comm.IsOpen());
  ASSERT_TRUE(write(kStopP));
  EXPECT_EQ(latest()->written, kStopP);
}

TEST_F(CommNetwork, AnOpenThatFailsIsASignal) {
  QSignalSpy failed(&comm, &TComm::openFailed);
  comm.Open();
  latest()->fail();
  ASSERT_EQ(failed.count(), 1);
  EXPECT_EQ(failed.front().at(0).value<CommsErrorKind>(), CommsErrorKind::OpenFailed);
  EXPECT_EQ(failed.front().at(1).toString(), QStringLiteral("Error opening serial port"));
  EXPECT_FALSE(comm.IsOpen());
}

TEST_F(CommNetwork, AChoiceOfANetworkPortKeepsTheDeviceUntilTheLinkIsUp) {
  comm.setCommName(QStringLiteral("COM3"));
  comm.Open();
  QSignalSpy failed(&comm, &TComm::openFailed);

  selectPort(comm, 0);  // COM1: the link is being made
  ASSERT_NE(latest(), nullptr);
  EXPECT_EQ(comm.CommName(), QStringLiteral("COM3"));
  ASSERT_TRUE(write(kStopP));
  EXPECT_EQ(pty.read(kStopP.size()), kStopP) << "the device is still in use";
  latest()->fail();
  EXPECT_EQ(failed.count(), 1);
  EXPECT_EQ(comm.CommName(), QStringLiteral("COM3"));
  ASSERT_TRUE(write(kStopP));
  EXPECT_EQ(pty.read(kStopP.size()), kStopP) << "and stays in use after the failure";

  selectPort(comm, 0);
  latest()->comeUp();
  EXPECT_EQ(comm.CommName(), QStringLiteral("COM1"));
  ASSERT_TRUE(write(kStopP));
  EXPECT_EQ(latest()->written, kStopP);
  EXPECT_TRUE(pty.readUntilQuiet().empty());
  // The device was let go: another opener gets it.
  TComm other;
  other.setPortResolver([this](const QString&) { return QString::fromStdString(pty.slavePath()); });
  EXPECT_NO_THROW(other.Open());
}

// How the link went down: lost once it was up, or never up at the start (a server that comes
// after the panel, as after a power cut). Both are retried alike.
enum class Down { Lost, NotUpAtTheStart };

class CommNetworkRetry : public CommNetwork, public ::testing::WithParamInterface<Down> {};

TEST_P(CommNetworkRetry, ALinkDownIsRetriedAfterGrowingPausesUntilItIsBack) {
  QSignalSpy lost(&comm, &TComm::portLost);
  QSignalSpy reopened(&comm, &TComm::reopened);
  QSignalSpy failed(&comm, &TComm::openFailed);
  QSignalSpy opened(&comm, &TComm::opened);
  comm.Open();
  if (GetParam() == Down::Lost) {
    latest()->comeUp();
    latest()->drop();
    EXPECT_EQ(lost.count(), 1);
  } else {
    latest()->fail();
    EXPECT_EQ(failed.count(), 1);
  }
  EXPECT_FALSE(comm.IsOpen());
  const int reported = static_cast<int>(lost.count() + failed.count());

  // Two attempts fail quietly, the third comes up. The pauses are checked from below only:
  // a slow machine may take longer, never shorter.
  QElapsedTimer sinceLast;
  sinceLast.start();
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    FakeNetLine* line = nextLineWithin(TComm::retryPause(attempt) + 3s);
    ASSERT_NE(line, nullptr);
    EXPECT_GE(sinceLast.elapsed(), TComm::retryPause(attempt).count() - 50);
    sinceLast.restart();
    EXPECT_TRUE(line->opening);
    if (attempt < 2) {
      line->fail();
    } else {
      line->comeUp();
    }
  }
  EXPECT_EQ(lost.count() + failed.count(), reported) << "a retry that fails is not reported";
  EXPECT_EQ(reopened.count(), 1) << "the owner of motion sends its stop on this, as after a loss";
  EXPECT_EQ(opened.count(), GetParam() == Down::Lost ? 1 : 0);
  ASSERT_TRUE(write(kStopP));
  EXPECT_EQ(latest()->written, kStopP);
}

INSTANTIATE_TEST_SUITE_P(Downs, CommNetworkRetry,
                         ::testing::Values(Down::Lost, Down::NotUpAtTheStart),
                         [](const auto& info) {
                           return info.param == Down::Lost ? "Lost" : "NotUpAtTheStart";
                         });

TEST_F(CommNetwork, ChoosingTheLostPortRetriesAtOnce) {
  QSignalSpy reopened(&comm, &TComm::reopened);
  comm.Open();
  latest()->comeUp();
  latest()->drop();
  selectPort(comm, 0);
  ASSERT_NE(latest(), nullptr);
  EXPECT_TRUE(latest()->opening);
  latest()->comeUp();
  EXPECT_TRUE(comm.IsOpen());
  EXPECT_EQ(nextLineWithin(TComm::retryPause(0) + 500ms), nullptr) << "the schedule was ended";
  EXPECT_EQ(reopened.count(), 0);
}

// The port in use is lost while another is being opened, and that one never comes up: the
// lost port is still the one in use, and it comes back by itself.
TEST_F(CommNetwork, ALossWhileAnotherPortOpensIsRecoveredWhenThatOneFails) {
  QSignalSpy lost(&comm, &TComm::portLost);
  QSignalSpy reopened(&comm, &TComm::reopened);
  comm.Open();
  FakeNetLine* first = latest();
  first->comeUp();
  comm.SwitchTo(QStringLiteral("COM2"));
  FakeNetLine* second = latest();
  ASSERT_NE(second, first);
  first->drop();
  EXPECT_EQ(lost.count(), 1);
  second->fail();
  EXPECT_EQ(comm.CommName(), QStringLiteral("COM1"));
  FakeNetLine* retry = nextLineWithin(TComm::retryPause(0) + 3s);
  ASSERT_NE(retry, nullptr) << "the lost port is retried";
  EXPECT_EQ(retry->description(), QStringLiteral("tcp://127.0.0.1:4001"));
  retry->comeUp();
  EXPECT_EQ(reopened.count(), 1);
  ASSERT_TRUE(write(kStopP));
  EXPECT_EQ(latest()->written, kStopP);
}

// When the port being opened comes up, it replaces the lost one and nothing retries.
TEST_F(CommNetwork, ALossWhileAnotherPortOpensEndsWhenThatOneComesUp) {
  comm.Open();
  latest()->comeUp();
  comm.SwitchTo(QStringLiteral("COM2"));
  FakeNetLine* second = latest();
  lines.front()->drop();
  second->comeUp();
  EXPECT_TRUE(comm.IsOpen());
  EXPECT_EQ(comm.CommName(), QStringLiteral("COM2"));
  EXPECT_EQ(nextLineWithin(TComm::retryPause(0) + 500ms), nullptr);
}

TEST(CommRetry, PausesGrowToFiveSeconds) {
  const std::pair<int, std::chrono::milliseconds> rows[] = {
      {0, 1s}, {1, 2s}, {2, 5s}, {3, 5s}, {50, 5s}};
  for (const auto& [attempt, pause] : rows) {
    EXPECT_EQ(TComm::retryPause(attempt), pause) << attempt;
  }
}

}  // namespace
