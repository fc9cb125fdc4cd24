// Closing the port on a pseudo-terminal whose far end is slow or stuck: the last frame leaves
// under the panel's own line settings, the device's earlier settings come back only after it,
// and a far end that never reads holds the close up no longer than the drain's bound.
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "link/Comm1.h"
#include "serial/DeviceLine.h"
#include "serial/TComm.h"
#include "support/Pty.h"

namespace {

using namespace std::chrono_literals;
using Bytes = PtyPair::Bytes;
using Clock = std::chrono::steady_clock;

const Bytes kStopP{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};
// Far more than a pseudo-terminal buffers (under 20 KiB here), so that the end of it is still
// in the component when the close is asked.
constexpr std::size_t kBacklogFrames = 8192;
// What the pty may hold between the two ends; only within it may the settings change back
// before the reader has everything.
constexpr std::size_t kPtyBufferAtMost = std::size_t{32} * 1024;

speed_t speedOf(int fd) {
  termios tio{};
  EXPECT_EQ(::tcgetattr(fd, &tio), 0);
  return ::cfgetospeed(&tio);
}

void setSpeed(int fd, speed_t speed) {
  termios tio{};
  ASSERT_EQ(::tcgetattr(fd, &tio), 0);
  ::cfsetspeed(&tio, speed);
  ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
}

// Pelco P move frames numbered in bytes 2 and 3, so a lost, doubled or swapped one shows.
Bytes numberedFrames(std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) {
    Bytes frame{
        0xA0, 0x00, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 0x00, 0x20,
        0xAF, 0x00};
    for (std::size_t b = 0; b < 7; ++b) {
      frame[7] ^= frame[b];
    }
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

TEST(CommDrain, TheLastFrameLeavesBeforeTheEarlierSettingsComeBack) {
  PtyPair pty;
  setSpeed(pty.slaveFd(), B38400);
  TComm comm;
  configureComm1(comm);  // 9600
  comm.setPortResolver([&](const QString&) { return QString::fromStdString(pty.slavePath()); });
  comm.Open();
  ASSERT_EQ(speedOf(pty.slaveFd()), static_cast<speed_t>(B9600));

  // The far end reads nothing while these are written: the end of them waits in the component.
  Bytes expected = numberedFrames(kBacklogFrames);
  ASSERT_TRUE(comm.Write(expected.data(), expected.size()));
  ASSERT_TRUE(comm.Write(kStopP.data(), kStopP.size()));
  expected.insert(expected.end(), kStopP.begin(), kStopP.end());

  struct Sample {
    speed_t speed;
    std::size_t stillToCome;
  };
  std::atomic<bool> closing{false};
  std::vector<Sample> samples;
  Bytes received;
  std::thread reader([&] {
    const auto giveUp = Clock::now() + 20s;
    while (!closing && Clock::now() < giveUp) {
      std::this_thread::sleep_for(1ms);
    }
    // Still not reading for a while after the close was asked.
    std::this_thread::sleep_for(100ms);
    std::uint8_t buf[512];
    while (received.size() < expected.size() && Clock::now() < giveUp) {
      samples.push_back({speedOf(pty.slaveFd()), expected.size() - received.size()});
      pollfd p{pty.masterFd(), POLLIN, 0};
      ::poll(&p, 1, 10);
      const ssize_t n = ::read(pty.masterFd(), buf, sizeof buf);
      if (n > 0) {
        received.insert(received.end(), buf, buf + n);
      }
    }
  });
  closing = true;
  comm.Close();
  reader.join();

  EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes";
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.front().speed, static_cast<speed_t>(B9600))
      << "the close put the earlier settings back before anything left";
  const auto early = std::find_if(samples.begin(), samples.end(), [](const Sample& s) {
    return s.speed != B9600 && s.stillToCome > kPtyBufferAtMost;
  });
  EXPECT_TRUE(early == samples.end())
      << "the earlier settings came back while " << early->stillToCome << " bytes were queued";
  EXPECT_EQ(speedOf(pty.slaveFd()), static_cast<speed_t>(B38400)) << "and then they came back";
}

TEST(CommDrain, AFarEndThatNeverReadsDelaysTheCloseNoLongerThanTheBound) {
  PtyPair pty;
  setSpeed(pty.slaveFd(), B38400);
  TComm settings;
  configureComm1(settings);
  DeviceLine line(PortAddress::parse(QString::fromStdString(pty.slavePath())));
  line.open(1200, settings.LineSettings());

  // Fill the pty, then leave ten frames in the line.
  const std::uint8_t filler = 0x55;
  for (int i = 0; i < 1 << 20 && line.queuedBytes() == 0; ++i) {
    ASSERT_TRUE(line.write(&filler, 1));
  }
  ASSERT_GT(line.queuedBytes(), 0U);
  const Bytes frames = numberedFrames(10);
  ASSERT_TRUE(line.write(frames.data(), frames.size()));
  const auto bound = line.drainBound(line.queuedBytes());

  const auto start = Clock::now();
  line.close();
  const auto took = Clock::now() - start;

  // A generous margin: this guards against a hang, it does not time the drain.
  EXPECT_LT(took, bound + 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                              << " ms, bound " << bound.count() << " ms";
  EXPECT_FALSE(line.isOpen());
  EXPECT_EQ(speedOf(pty.slaveFd()), static_cast<speed_t>(B38400));
  DeviceLine next(PortAddress::parse(QString::fromStdString(pty.slavePath())));
  EXPECT_NO_THROW(next.open(9600, settings.LineSettings())) << "the device was let go";
}

}  // namespace
