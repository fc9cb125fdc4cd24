// Opening TComm: the failure texts, exclusive use within one process and between two, and two
// names for one device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <string>

#include "link/Comm1.h"
#include "serial/PortMap.h"
#include "serial/TComm.h"
#include "support/Pty.h"

namespace {

using Bytes = PtyPair::Bytes;

// Both texts are compared with what() exactly, so kNotAComm keeps its trailing space and any
// change to TComm's wording must be matched here.
const std::string kOpenFailed = "Error opening serial port";
const std::string kNotAComm = "File handle is not a comm handle ";

// The resolver hands the name through, so CommName can be any path.
void useNamesAsPaths(TComm& comm) {
  // With the resolver passing the name through, setCommName(path) makes Open() try that path
  // itself, so tests can aim at files, fifos and links that no port name maps to.
  comm.setPortResolver([](const QString& name) { return name; });
}

// The text of the ECommsError Open() raises, or "" when it opens.
std::string openError(TComm& comm) {
  // Only ECommsError is caught; a successful open yields the empty string, so "" in an assertion
  // means the port opened.
  try {
    comm.Open();
  } catch (const ECommsError& e) {
    return e.what();
  }
  return {};
}

// The one-argument form reopens under whatever name was set last, which the "still held" and "free
// again" checks rely on.
std::string openError(TComm& comm, const QString& path) {
  comm.setCommName(path);
  return openError(comm);
}

TEST(CommOpen, FailuresSayWhyAndLeaveThePortClosed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("plain"));
  {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a port");
  }
  const QString dangling = dir.filePath(QStringLiteral("dangling"));
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nothing-here")), dangling));
  const QString fifo = dir.filePath(QStringLiteral("fifo"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

  // The first four paths cannot be opened at all (missing, a symlink to nothing, relative, empty)
  // and expect kOpenFailed; the last four exist but are no terminal (regular file, directory,
  // character device, fifo) and expect kNotAComm.
  const struct {
    QString path;
    std::string message;
  } cases[] = {
      {QStringLiteral("/dev/kelvarin-no-such-port"), kOpenFailed},
      {dangling, kOpenFailed},
      {QStringLiteral("dev/ttyS0"), kOpenFailed},  // relative
      {QString(), kOpenFailed},                    // the resolver refused the name
      {file, kNotAComm},
      {dir.path(), kNotAComm},
      {QStringLiteral("/dev/null"), kNotAComm},
      {fifo, kNotAComm},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // A fresh TComm for each case, so state left by one case cannot hide the next.
    TComm comm;
    useNamesAsPaths(comm);
    EXPECT_EQ(openError(comm, c.path), c.message);
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_TRUE(comm.devicePath().isEmpty());
    // After a failed open a write must report false rather than be taken.
    const std::uint8_t byte = 0x55;
    EXPECT_FALSE(comm.Write(&byte, 1));
    comm.Close();  // harmless on a closed port
  }
}

TEST(CommOpen, FailedOpenClosesThePortThatWasOpen) {
  PtyPair pty;
  TComm comm;
  useNamesAsPaths(comm);
  ASSERT_EQ(openError(comm, QString::fromStdString(pty.slavePath())), "");

  // The pty was opened first, so this failing Open has a port to give up.
  EXPECT_EQ(openError(comm, QStringLiteral("/dev/kelvarin-no-such-port")), kOpenFailed);
  EXPECT_FALSE(comm.IsOpen());

  // ...and let it go: another opener gets it.
  TComm other;
  // This second opener succeeds only if the failed open released both the descriptor and the
  // device lock.
  useNamesAsPaths(other);
  EXPECT_EQ(openError(other, QString::fromStdString(pty.slavePath())), "");
}

TEST(CommOpen, SecondOpenerInTheSameProcessIsRefusedAndTouchesNothing) {
  PtyPair pty;
  const QString path = QString::fromStdString(pty.slavePath());
  TComm first;
  configureComm1(first);
  useNamesAsPaths(first);
  // Set before the open so the holder's line runs at 2400; the speed check below uses it to show
  // the refused opener reprogrammed nothing.
  first.setBaudRate(2400);
  ASSERT_EQ(openError(first, path), "");

  TComm second;
  configureComm1(second);
  useNamesAsPaths(second);
  // The refusal within one process uses the generic open-failure text, not kNotAComm.
  EXPECT_EQ(openError(second, path), kOpenFailed);
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(openError(second), kOpenFailed) << "still held";

  // The refused opener must not have reprogrammed the holder's line.
  EXPECT_EQ(outputSpeedOf(pty.slaveFd()), static_cast<speed_t>(B2400));
  const Bytes frame{0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
  ASSERT_TRUE(first.Write(frame.data(), frame.size()));
  EXPECT_EQ(pty.read(frame.size()), frame);

  first.Close();
  EXPECT_EQ(openError(second), "") << "a closed port is free again";
}

// Root passes the kernel's exclusive-open flag, so the device lock is what keeps openers apart.
TEST(CommOpen, TheDeviceLockIsTakenAndHonoured) {
  PtyPair pty;
  const QString path = QString::fromStdString(pty.slavePath());
  // A second descriptor on the slave, opened without becoming the controlling terminal, used only
  // to take and probe the flock lock.
  const int other = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(other, 0);

  // Holding this lock must be enough to refuse TComm, even where the kernel would allow the device
  // to be opened again.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  TComm comm;
  useNamesAsPaths(comm);
  EXPECT_EQ(openError(comm, path), kOpenFailed);
  ASSERT_EQ(::flock(other, LOCK_UN), 0);

  ASSERT_EQ(openError(comm), "");
  // A non-blocking exclusive lock fails here only because TComm holds a lock on the device.
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "an open port holds the device lock";
  comm.Close();
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "Close releases it";
  ::close(other);
}

TEST(CommOpen, TwoNamesForOneDeviceExcludeEachOther) {
  PtyPair pty;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString link = dir.filePath(QStringLiteral("by-id-camera"));
  ASSERT_TRUE(QFile::link(QString::fromStdString(pty.slavePath()), link));
  const QString ini = dir.filePath(QStringLiteral("kelvarin.conf"));
  {
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[ports]\nCOM1=%1\nCOM2=%2\n")
                .arg(QString::fromStdString(pty.slavePath()), link)
                .toUtf8());
  }
  // COM1 names the device and COM2 a symlink to it; the devicePath check below shows the resolver
  // turns COM2 into the device's own path.
  const PortMap map(Settings({ini}));

  TComm viaLink;
  TComm viaDevice;
  for (TComm* comm : {&viaLink, &viaDevice}) {
    comm->setPortResolver(map.resolver());
  }
  viaLink.setCommName(QStringLiteral("COM2"));
  viaDevice.setCommName(QStringLiteral("COM1"));

  ASSERT_EQ(openError(viaLink), "");
  EXPECT_EQ(viaLink.devicePath(), QString::fromStdString(pty.slavePath()));
  EXPECT_EQ(openError(viaDevice), kOpenFailed);

  viaLink.Close();
  ASSERT_EQ(openError(viaDevice), "");
  EXPECT_EQ(openError(viaLink), kOpenFailed);
}

// The holder program in another process: started on a device, it reports one line.
class Holder {
 public:
  // start() does not wait for the child; report() is where the test waits for its line.
  explicit Holder(const std::string& device) {
    process_.start(QStringLiteral(KELVARIN_COMM_HOLDER), {QString::fromStdString(device)});
  }
  // release() does nothing once the process is NotRunning, so the destructor after an explicit
  // release is harmless.
  ~Holder() { release(); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

  std::string report() {
    // Waits up to ten seconds at a time for a whole line; if a wait gets nothing it stops and
    // reads what is there, possibly an empty line, which then fails the comparison.
    while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
    }
    std::string line = process_.readLine().toStdString();
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
    }
    return line;
  }
  // Closing its input makes it close the port and exit.
  void release() {
    if (process_.state() != QProcess::NotRunning) {
      process_.closeWriteChannel();
      // Ten seconds for a clean exit, then a kill, so a stuck holder cannot keep the device held
      // for later tests.
      if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished();
      }
    }
  }

 private:
  QProcess process_;
};

TEST(CommOpen, AnotherProcessHoldingThePortIsRespected) {
  PtyPair pty;
  Holder holder(pty.slavePath());
  // The child's "opened" must arrive before TComm tries, so the refusal comes from its hold and
  // not from a race with its start.
  ASSERT_EQ(holder.report(), "opened");

  TComm comm;
  useNamesAsPaths(comm);
  EXPECT_EQ(openError(comm, QString::fromStdString(pty.slavePath())), kOpenFailed);

  holder.release();
  EXPECT_EQ(openError(comm), "") << "the port is free once the other process closed it";
}

TEST(CommOpen, AnotherProcessIsRefusedWhileWeHoldThePort) {
  PtyPair pty;
  TComm comm;
  useNamesAsPaths(comm);
  ASSERT_EQ(openError(comm, QString::fromStdString(pty.slavePath())), "");

  Holder holder(pty.slavePath());
  // The child reports the same error texts, so the same constants compare its result.
  EXPECT_EQ(holder.report(), kOpenFailed);
  holder.release();

  // /dev/null opens but is not a terminal, so the child must give the second text.
  Holder notATerminal("/dev/null");
  EXPECT_EQ(notATerminal.report(), kNotAComm);
}

}  // namespace
