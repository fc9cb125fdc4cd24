// The far end goes away while TComm has the port open: one portLost, the device let go at once,
// later writes dropped, and the component still usable.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <chrono>

#include "link/Comm1.h"
#include "serial/TComm.h"
#include "support/OpenDescriptors.h"
#include "support/Pty.h"
#include "support/PtyLink.h"

namespace {

using Bytes = PtyPair::Bytes;
using std::chrono::milliseconds;

const Bytes kStop{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};

void runFor(milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

class CommLost : public ::testing::Test {
 protected:
  void SetUp() override {
    configureComm1(comm);
    ASSERT_TRUE(link.valid());
    comm.setPortResolver([this](const QString&) { return link.path(); });
    comm.Open();
    ASSERT_TRUE(write(kStop));
    ASSERT_EQ(pty.read(kStop.size()), kStop);
  }

  bool write(const Bytes& bytes) { return comm.Write(bytes.data(), bytes.size()); }

  // After the loss: the signal came once, no descriptor on the device is left (the test's own
  // end aside), frames are dropped, Close works.
  void expectSettledLoss(QSignalSpy& lost) {
    EXPECT_TRUE(descriptorsOn(pty.slavePath(), {pty.slaveFd()}).empty())
        << "the lost port is still open";
    runFor(milliseconds(300));
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_TRUE(comm.devicePath().isEmpty());
    EXPECT_FALSE(write(kStop));
    comm.Close();
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_EQ(lost.count(), 1);
  }

  PtyPair pty;
  PtyLink link{pty};
  TComm comm;
};

TEST_F(CommLost, FarEndClosedWhileIdle) {
  QSignalSpy lost(&comm, &TComm::portLost);
  pty.closeSlave();  // only the panel's hold on the line is left
  pty.closeMaster();

  ASSERT_TRUE(lost.wait(5000));
  expectSettledLoss(lost);
}

TEST_F(CommLost, FarEndClosedUnderWritesNeverSignalsInsideWrite) {
  QSignalSpy lost(&comm, &TComm::portLost);
  bool insideWrite = false;
  QObject::connect(&comm, &TComm::portLost, [&] { EXPECT_FALSE(insideWrite); });
  // A backlog the kernel has not taken yet, then the far end goes.
  for (int i = 0; i < 20000; ++i) {
    ASSERT_TRUE(write(kStop));
  }
  pty.closeMaster();

  insideWrite = true;
  const bool accepted = write(kStop);
  insideWrite = false;
  EXPECT_FALSE(accepted) << "the write that meets the dead line reports it";
  EXPECT_EQ(lost.count(), 0) << "portLost waits for the event loop";

  ASSERT_TRUE(lost.wait(5000));
  expectSettledLoss(lost);
}

TEST_F(CommLost, TheNextPortOpensAfterALoss) {
  QSignalSpy lost(&comm, &TComm::portLost);
  pty.closeMaster();
  ASSERT_TRUE(lost.wait(5000));

  PtyPair next;
  comm.setPortResolver([&](const QString&) { return QString::fromStdString(next.slavePath()); });
  selectPort(comm, 0);
  ASSERT_TRUE(comm.IsOpen());
  ASSERT_TRUE(write(kStop));
  EXPECT_EQ(next.read(kStop.size()), kStop);
  EXPECT_EQ(lost.count(), 1);
}

TEST_F(CommLost, ClosingBeforeTheLossIsHandledSignalsNothing) {
  QSignalSpy lost(&comm, &TComm::portLost);
  pty.closeMaster();
  EXPECT_FALSE(write(kStop));
  comm.Close();  // the window closes in the same pass of the event loop
  EXPECT_FALSE(lost.wait(300));
}

}  // namespace
