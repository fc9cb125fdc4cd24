// A port that fails says which port, where it leads and why: in the error's details (the box
// shows them), on standard error (always, one line), and in the trace's "opening" line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cstdio>

#include "link/Comm1.h"
#include "serial/TComm.h"
#include "support/EventLoop.h"
#include "support/Pty.h"

namespace {

using support::eventually;
using namespace std::chrono_literals;

// Standard error, as written while it lives.
class StderrCapture {
 public:
  StderrCapture() {
    file_.open();
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(file_.handle(), 2);
  }
  ~StderrCapture() { restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  QString text() {
    restore();
    file_.seek(0);
    return QString::fromLocal8Bit(file_.readAll());
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
  }
  QTemporaryFile file_;
  int saved_ = -1;
};

struct Opening : CommTrace {
  void frame(const QString&, const std::uint8_t*, std::size_t) override {}
  void event(const QString& port, const QString& what) override {
    if (what == QStringLiteral("opening")) {
      ports << port;
    }
  }
  QStringList ports;
};

// A loopback port nothing listens on: bound for a moment to learn a free number.
quint16 refusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  ::close(fd);
  EXPECT_TRUE(bound);
  return ntohs(addr.sin_port);
}

struct Case {
  const char* name;
  QString value;  // what [ports] maps COM1 to
  QString reason;
  QString more;  // said after the reason, when anything
};

TEST(PortReports, EachFailureNamesThePortWhereItLeadsAndWhy) {
  const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(refusedPort());
  const Case cases[] = {
      {"missing device", QStringLiteral("/nonexistent-kelvarin/ttyUSB9"),
       QStringLiteral("No such file or directory"),
       QStringLiteral("; the port opens by itself when it appears")},
      {"bad URL", QStringLiteral("tcp://127.0.0.1"), QStringLiteral("not an absolute device path"),
       QString()},
      {"relative path", QStringLiteral("dev/ttyUSB0"),
       QStringLiteral("not an absolute device path"), QString()},
      {"refused tcp", refused, QStringLiteral("refused"), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TComm comm;
    configureComm1(comm);
    comm.setPortResolver([&c](const QString& name) {
      // A refused entry reaches TComm as written, as a custom resolver may hand it over.
      return name == QStringLiteral("COM1") ? c.value : QString();
    });
    Opening trace;
    comm.setTrace(&trace);
    QSignalSpy failed(&comm, &TComm::openFailed);
    StderrCapture err;
    QString details;
    try {
      comm.Open();
      ASSERT_TRUE(eventually([&] { return !failed.isEmpty(); }));
      EXPECT_EQ(failed.at(0).at(1).toString(), QStringLiteral("Error opening serial port"));
      details = comm.failureDetails();
    } catch (const ECommsError& e) {
      EXPECT_STREQ(e.what(), "Error opening serial port");
      details = QString::fromStdString(e.details());
      EXPECT_EQ(details, comm.failureDetails());
    }
    const QString text = err.text();
    EXPECT_TRUE(details.contains(QStringLiteral("Port: COM1"))) << details.toStdString();
    EXPECT_TRUE(details.contains(c.value)) << details.toStdString();
    EXPECT_TRUE(details.contains(c.reason, Qt::CaseInsensitive)) << details.toStdString();
    EXPECT_EQ(text.count(QLatin1Char('\n')), 1) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("kelvarin: COM1 (%1): cannot open: ").arg(c.value)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(c.reason, Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_EQ(details.contains(c.more), text.contains(c.more));
    EXPECT_EQ(text.contains(QStringLiteral("opens by itself")), !c.more.isEmpty())
        << text.toStdString();
    EXPECT_EQ(trace.ports, QStringList{c.value}) << "the trace names what it opens";
  }
}

// A port reached through a link (as /dev/serial/by-id/... names are) and then lost: the report
// names the entry as configured and the device it was.
TEST(PortReports, ALossNamesThePortAsConfiguredAndItsDevice) {
  PtyPair pty;
  QTemporaryDir dir;
  QString link = dir.filePath(QStringLiteral("usb-cam-bus"));  // the resolver hands it over
  const QString device = QString::fromStdString(pty.slavePath());
  ASSERT_TRUE(QFile::link(device, link));
  TComm comm;
  configureComm1(comm);
  comm.setPortResolver([&link](const QString&) { return link; });
  comm.Open();
  ASSERT_TRUE(comm.IsOpen());
  QSignalSpy lost(&comm, &TComm::portLost);
  StderrCapture err;
  pty.closeSlave();
  pty.closeMaster();
  ASSERT_TRUE(lost.wait(5000));
  const QString place = QStringLiteral("%1, which is %2").arg(link, device);
  EXPECT_TRUE(comm.failureDetails().contains(QStringLiteral("Device or URL: ") + place))
      << comm.failureDetails().toStdString();
  const QString text = err.text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("kelvarin: COM1 (%1): lost: ").arg(place)))
      << text.toStdString();
}

// A loopback server that is not up yet: its port is bound (no one else can take it) but not
// listening, so connections are refused until listen().
class LateServer {
 public:
  LateServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_TRUE(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0);
    port_ = ntohs(addr.sin_port);
  }
  ~LateServer() {
    if (!server_.isListening()) {
      ::close(fd_);
    }
  }
  LateServer(const LateServer&) = delete;
  LateServer& operator=(const LateServer&) = delete;

  QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
  bool listen() { return ::listen(fd_, 4) == 0 && server_.setSocketDescriptor(fd_); }
  // The first connection accepted, nullptr until there is one.
  QTcpSocket* client() {
    if (client_ == nullptr && server_.hasPendingConnections()) {
      client_ = server_.nextPendingConnection();
    }
    return client_;
  }

 private:
  int fd_ = -1;
  quint16 port_ = 0;
  QTcpServer server_;
  QTcpSocket* client_ = nullptr;
};

struct Events : CommTrace {
  void frame(const QString&, const std::uint8_t*, std::size_t) override {}
  void event(const QString&, const QString& what) override { seen << what; }
  QStringList seen;
};

// A server that comes up after the panel (after a power cut, the everyday case): the start's
// failure is reported once, the retries that fail say nothing, and the line opens by itself.
TEST(PortReports, ANetworkPortNotUpAtTheStartIsReportedOnceAndOpensWhenItComes) {
  LateServer server;
  const QString url = server.url();
  TComm comm;
  configureComm1(comm);
  comm.setPortResolver(
      [&url](const QString& name) { return name == QStringLiteral("COM1") ? url : QString(); });
  Events trace;
  comm.setTrace(&trace);
  QSignalSpy failed(&comm, &TComm::openFailed);
  QSignalSpy reopened(&comm, &TComm::reopened);
  StderrCapture err;
  comm.Open();
  ASSERT_TRUE(eventually([&] { return !failed.isEmpty(); }));
  EXPECT_TRUE(comm.failureDetails().contains(QStringLiteral("refused"), Qt::CaseInsensitive))
      << comm.failureDetails().toStdString();
  // A retry, refused like the first attempt: its line is let go.
  ASSERT_TRUE(eventually(
      [&] { return trace.seen.contains(QStringLiteral("retrying")) && comm.line() == nullptr; },
      TComm::retryPause(0) + 3s))
      << trace.seen.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(failed.count(), 1) << "a retry that fails is not reported";

  ASSERT_TRUE(server.listen());
  ASSERT_TRUE(eventually([&] { return reopened.count() == 1; }, TComm::retryPause(1) + 3s));
  EXPECT_TRUE(comm.IsOpen());
  const QString text = err.text();
  EXPECT_EQ(text.count(QLatin1Char('\n')), 1) << text.toStdString();
  EXPECT_TRUE(text.startsWith(QStringLiteral("kelvarin: COM1 (%1): cannot open: ").arg(url)))
      << text.toStdString();

  const QByteArray stop("\xA0\x00\x00\x00\x00\x00\xAF\x0F", 8);
  ASSERT_TRUE(comm.Write(reinterpret_cast<const std::uint8_t*>(stop.data()), 8));
  QByteArray received;
  EXPECT_TRUE(eventually([&] {
    if (server.client() != nullptr) {
      received += server.client()->readAll();
    }
    return received.size() >= stop.size();
  }));
  EXPECT_EQ(received, stop);
  EXPECT_EQ(failed.count(), 1);
}

// Nothing can make a value that names no line appear: it is reported and left alone.
TEST(PortReports, ABadUrlIsNotRetried) {
  TComm comm;
  configureComm1(comm);
  int looks = 0;
  comm.setPortResolver([&looks](const QString&) {
    ++looks;
    return QStringLiteral("tcp://127.0.0.1");
  });
  StderrCapture err;
  EXPECT_THROW(comm.Open(), ECommsError);
  const int looksAtOpen = looks;
  // Any retry, network or device, looks the port up again.
  support::runFor(TComm::retryPause(0) + 500ms);
  EXPECT_EQ(looks, looksAtOpen) << "retried";
  EXPECT_EQ(err.text().count(QLatin1Char('\n')), 1);
}

// While a port not there at the start is waited for, its [ports] entry is edited to name no
// line (the file is read at each look): the wait goes on, and the port opens once the entry is
// mended and the line is there.
TEST(PortReports, AnEntryEditedToNoLineWhileThePortIsAwaitedIsLookedAtAgain) {
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "network" : "device");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString device = dir.filePath(QStringLiteral("usb-camera-port0"));
    LateServer server;
    QString value = network ? server.url() : device;
    TComm comm;
    configureComm1(comm);
    comm.setPortResolver([&value](const QString&) { return value; });
    Events trace;
    comm.setTrace(&trace);
    QSignalSpy failed(&comm, &TComm::openFailed);
    QSignalSpy reopened(&comm, &TComm::reopened);
    StderrCapture err;
    if (network) {
      comm.Open();
      ASSERT_TRUE(eventually([&] { return !failed.isEmpty(); }));
    } else {
      EXPECT_THROW(comm.Open(), ECommsError);
    }

    value = QStringLiteral("tcp://127.0.0.1");
    if (network) {
      ASSERT_TRUE(eventually([&] { return trace.seen.contains(QStringLiteral("retrying")); },
                             TComm::retryPause(0) + 3s));
    } else {
      // Something else appears in the folder watched.
      QFile other(dir.filePath(QStringLiteral("usb-other-port0")));
      ASSERT_TRUE(other.open(QIODevice::WriteOnly));
      support::runFor(500ms);
    }
    EXPECT_FALSE(comm.IsOpen());

    PtyPair camera;
    if (network) {
      value = server.url();
      ASSERT_TRUE(server.listen());
    } else {
      value = device;
      ASSERT_TRUE(QFile::link(QString::fromStdString(camera.slavePath()), device));
    }
    ASSERT_TRUE(eventually([&] { return reopened.count() == 1; }, TComm::retryPause(1) + 3s));
    EXPECT_TRUE(comm.IsOpen());
    EXPECT_EQ(err.text().count(QLatin1Char('\n')), 1) << "the start's report only";
  }
}

}  // namespace
