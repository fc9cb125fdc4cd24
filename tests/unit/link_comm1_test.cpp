// The link as the main window drives it: Comm1's configuration, the port list and the baud list.
#include <gtest/gtest.h>
#include <termios.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "link/Comm1.h"
#include "link/CommSink.h"
#include "serial/PortMap.h"
#include "support/Pty.h"

namespace {

using Bytes = PtyPair::Bytes;

// A fixed eight-byte frame that the tests write through the sink and then read back, at its full
// length, from the pseudo-terminal that should receive it.
const Bytes kStop{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};

// COM1 and COM2 are two pseudo-terminals, COM3 names no device.
class LinkComm1 : public ::testing::Test {
 protected:
  // The [ports] group maps COM1 and COM2 to the slave ends of the two pseudo-terminals, and COM3
  // to a path in the temporary folder that is never created. The comm is configured here but not
  // opened, so tests that need an open port call Open themselves.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("kelvarin.conf"));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[ports]\nCOM1=%1\nCOM2=%2\nCOM3=%3\n")
                .arg(QString::fromStdString(com1.slavePath()),
                     QString::fromStdString(com2.slavePath()),
                     dir.filePath(QStringLiteral("no-such-port")))
                .toUtf8());
    f.close();
    configureComm1(comm);
    comm.setPortResolver(PortMap(Settings({ini})).resolver());
  }

  // Returns the ECommsError message, or an empty string when selectPort succeeds. Comparing with
  // "" therefore asserts success, and failures compare by their text. Other exception types pass
  // through.
  std::string selectError(int comIndex) {
    try {
      selectPort(comm, comIndex);
    } catch (const ECommsError& e) {
      return e.what();
    }
    return {};
  }

  // The sink's result is false when nothing is open, as the closed-port test expects.
  bool send(const Bytes& bytes) { return sink.write(bytes); }

  // Declaration order matters here. The folder and both pseudo-terminals exist before comm is
  // configured, and sink refers to comm, so it is built after comm and destroyed before it.
  QTemporaryDir dir;
  PtyPair com1;
  PtyPair com2;
  TComm comm;
  CommSink sink{comm};
};

TEST_F(LinkComm1, DesignedConfigurationIsCom1At9600WithInputFlowControl) {
  EXPECT_EQ(comm.CommName(), QStringLiteral("COM1"));
  EXPECT_EQ(comm.BaudRate(), 9600);
  const TCommLineSettings& line = comm.LineSettings();
  EXPECT_EQ(line.ByteSize, TByteSize::_8);
  EXPECT_EQ(line.Parity, TParity::None);
  EXPECT_EQ(line.StopBits, TStopBits::_1);
  EXPECT_TRUE(line.Inx_XonXoffFlow);
  EXPECT_FALSE(line.Outx_XonXoffFlow);
  EXPECT_FALSE(line.Outx_CtsFlow);
  EXPECT_EQ(line.DtrControl, TDtrControl::DtrEnable);
  EXPECT_EQ(line.RtsControl, TRtsControl::RtsEnable);

  // The device path and the slave's output speed are only checked after Open, once the resolver
  // has mapped COM1.
  comm.Open();
  EXPECT_EQ(comm.devicePath(), QString::fromStdString(com1.slavePath()));
  EXPECT_EQ(outputSpeedOf(com1.slaveFd()), static_cast<speed_t>(B9600));
}

TEST_F(LinkComm1, ChoosingAPortMovesTheFramesThereAtTheCurrentRate) {
  comm.Open();
  selectBaudRate(comm, 1);  // "2400"

  ASSERT_EQ(selectError(1), "");
  EXPECT_EQ(comm.CommName(), QStringLiteral("COM2"));
  EXPECT_EQ(comm.devicePath(), QString::fromStdString(com2.slavePath()));
  EXPECT_EQ(outputSpeedOf(com2.slaveFd()), static_cast<speed_t>(B2400));
  ASSERT_TRUE(send(kStop));
  EXPECT_EQ(com2.read(kStop.size()), kStop);
  // If nothing arrives on COM1, the frame went only to the new port.
  EXPECT_TRUE(com1.readUntilQuiet().empty()) << "COM1 is no longer in use";

  // COM1 was released: someone else may have it now.
  TComm other;
  // This second TComm resolves every name to COM1's slave. Its Open succeeding shows that the
  // first comm let go of the device.
  other.setPortResolver(
      [this](const QString&) { return QString::fromStdString(com1.slavePath()); });
  EXPECT_NO_THROW(other.Open());
}

TEST_F(LinkComm1, ChoosingTheSamePortAgainReopensIt) {
  comm.Open();
  ASSERT_EQ(selectError(0), "");
  EXPECT_TRUE(comm.IsOpen());
  ASSERT_TRUE(send(kStop));
  EXPECT_EQ(com1.read(kStop.size()), kStop);
}

TEST_F(LinkComm1, AFailedChoiceKeepsThePortThatWorks) {
  comm.Open();
  for (const int index : {2, 6}) {  // COM3 names no device; past COM6 there is no name
    SCOPED_TRACE(index);
    EXPECT_EQ(selectError(index), "Error opening serial port");
    EXPECT_EQ(comm.CommName(), QStringLiteral("COM1"));
    ASSERT_TRUE(comm.IsOpen());
    ASSERT_TRUE(send(kStop));
    EXPECT_EQ(com1.read(kStop.size()), kStop);
  }
}

TEST_F(LinkComm1, AFailedChoiceWithNothingOpenKeepsTheNewName) {
  EXPECT_EQ(selectError(2), "Error opening serial port");
  EXPECT_EQ(comm.CommName(), QStringLiteral("COM3"));
  EXPECT_FALSE(comm.IsOpen());
  EXPECT_FALSE(send(kStop));

  // From the closed state, a good choice opens the port directly.
  ASSERT_EQ(selectError(0), "");
  ASSERT_TRUE(send(kStop));
  EXPECT_EQ(com1.read(kStop.size()), kStop);
}

TEST_F(LinkComm1, TheNewPortOpensBeforeTheOldOneCloses) {
  comm.Open();
  // Both descriptors are held at once during the switch, so the new one cannot reuse the old
  // number. Had the old one closed first, the numbers could match.
  const int oldHandle = comm.handle();
  // The new device is taken while the old one is still held: it gets another descriptor.
  ASSERT_EQ(selectError(1), "");
  EXPECT_NE(comm.handle(), oldHandle);
  EXPECT_EQ(comm.devicePath(), QString::fromStdString(com2.slavePath()));
}

TEST_F(LinkComm1, TheBaudListSetsTheRateByIndex) {
  comm.Open();
  const std::pair<int, speed_t> rows[] = {{0, B1200}, {1, B2400}, {2, B4800}, {3, B9600}};
  for (const auto& [index, speed] : rows) {
    SCOPED_TRACE(index);
    selectBaudRate(comm, index);
    EXPECT_EQ(outputSpeedOf(com1.slaveFd()), speed);
  }
  // Indices 4 and -1 fall outside the four rows, so the rate stays at 9600 from index 3.
  selectBaudRate(comm, 4);
  selectBaudRate(comm, -1);
  EXPECT_EQ(comm.BaudRate(), 9600) << "an unknown index changes nothing";
}

}  // namespace
