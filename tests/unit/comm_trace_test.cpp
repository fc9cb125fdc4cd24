// The trace TComm writes when it is given one: a line per frame (time, port, hex bytes) and per
// link event, here through a device that goes away and comes back under its name.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "link/Comm1.h"
#include "serial/CommTrace.h"
#include "serial/TComm.h"
#include "support/Pty.h"

namespace {

using Bytes = PtyPair::Bytes;

// Written through the port, then expected byte for byte on the pty master and, as hex, in the
// trace.
const Bytes kUpP{0xA0, 0x00, 0x00, 0x08, 0x00, 0x20, 0xAF, 0x27};

// Keeps the trace lines in order. Frames are formatted by StreamTrace::frameText, so the expected
// text is the stream's format without its time stamp.
class Recorder : public CommTrace {
 public:
  void frame(const QString& port, const std::uint8_t* bytes, std::size_t count) override {
    lines << StreamTrace::frameText(port, bytes, count);
  }
  void event(const QString& port, const QString& what) override { lines << port + ' ' + what; }
  QStringList lines;
};

// The resolver always hands over the symlink. "opening" lines therefore carry the link, while the
// other lines carry the pty device behind it at that moment: first for the initial open, second
// after the return.
TEST(CommTrace, FramesAndLinkEventsOfALossAndTheReturn) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString link = dir.filePath(QStringLiteral("camera"));
  auto pty = std::make_unique<PtyPair>();
  ASSERT_TRUE(QFile::link(QString::fromStdString(pty->slavePath()), link));
  const QString first = QString::fromStdString(pty->slavePath());

  Recorder trace;
  TComm comm;
  configureComm1(comm);
  comm.setPortResolver([&](const QString&) { return QString(link); });
  comm.setTrace(&trace);
  QSignalSpy reopened(&comm, &TComm::reopened);
  comm.Open();
  ASSERT_TRUE(comm.Write(kUpP.data(), kUpP.size()));
  ASSERT_EQ(pty->read(kUpP.size()), kUpP);

  QSignalSpy lost(&comm, &TComm::portLost);
  // Closing both ends and removing the link makes the loss visible. A new pty is then linked under
  // the same name, and TComm must find it by itself for reopened to fire.
  pty->closeSlave();
  pty->closeMaster();
  ASSERT_TRUE(QFile::remove(link));
  ASSERT_TRUE(lost.wait(5000));

  pty = std::make_unique<PtyPair>();
  ASSERT_TRUE(QFile::link(QString::fromStdString(pty->slavePath()), link));
  ASSERT_TRUE(reopened.wait(5000));
  const QString second = QString::fromStdString(pty->slavePath());

  EXPECT_EQ(trace.lines, (QStringList{
                             link + " opening",
                             first + " open",
                             first + " frame A0 00 00 08 00 20 AF 27",
                             first + " lost",
                             link + " opening",
                             second + " open",
                             second + " reopened",
                         }));
  comm.setTrace(nullptr);
}

TEST(CommTrace, StreamLinesCarryTheTimeFirst) {
  char* text = nullptr;
  std::size_t size = 0;
  // open_memstream gives a FILE backed by a growing buffer. text and size are valid only after
  // fclose, which is why the trace lives in an inner block and the stream is closed before
  // reading.
  std::FILE* out = ::open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  {
    StreamTrace trace(out);
    // The lowercase 0x0a shows that hex is written in capitals, as "0A".
    const std::uint8_t bytes[] = {0xFF, 0x01, 0x0a};
    trace.frame(QStringLiteral("/dev/ttyUSB0"), bytes, sizeof bytes);
    trace.event(QStringLiteral("tcp://127.0.0.1:4001"), QStringLiteral("retrying"));
  }
  std::fclose(out);
  const QStringList lines = QString::fromUtf8(text, static_cast<qsizetype>(size)).split('\n');
  std::free(text);
  ASSERT_EQ(lines.size(), 3);  // two lines and the empty rest after the last newline
  const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
  EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
  // The stamp "HH:MM:SS.mmm" is 12 characters, plus one space, so mid(13) leaves exactly the port
  // and what follows.
  EXPECT_EQ(lines[0].mid(13), QStringLiteral("/dev/ttyUSB0 frame FF 01 0A"));
  EXPECT_EQ(lines[1].mid(13), QStringLiteral("tcp://127.0.0.1:4001 retrying"));
  EXPECT_TRUE(lines[2].isEmpty());
}

}  // namespace
