// A port that fails says which port, where it leads and why: in the error's details (the box
// shows them), on standard error (always, one line), and in the trace's "opening" line.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryFile>
#include <cstdio>

#include "link/Comm1.h"
#include "serial/TComm.h"
#include "support/EventLoop.h"

namespace {

using support::eventually;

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
};

TEST(PortReports, EachFailureNamesThePortWhereItLeadsAndWhy) {
  const QString refused = QStringLiteral("tcp://127.0.0.1:%1").arg(refusedPort());
  const Case cases[] = {
      {"missing device", QStringLiteral("/nonexistent-kelvarin/ttyUSB9"),
       QStringLiteral("No such file or directory")},
      {"bad URL", QStringLiteral("tcp://127.0.0.1"), QStringLiteral("not an absolute device path")},
      {"relative path", QStringLiteral("dev/ttyUSB0"),
       QStringLiteral("not an absolute device path")},
      {"refused tcp", refused, QStringLiteral("refused")},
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
    EXPECT_EQ(trace.ports, QStringList{c.value}) << "the trace names what it opens";
  }
}

}  // namespace
