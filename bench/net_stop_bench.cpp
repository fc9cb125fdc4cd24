// Release to stop frame through a serial server: how long after the UP button is released the
// stop frame is readable at the far end of Debian's ser2net (RFC 2217 accepter on 127.0.0.1, in
// front of a pseudo-terminal), against a bare TCP client writing the same 8 bytes through
// another accepter of the same kind in the same ser2net process. Samples alternate between
// the two, so both see the same machine load.
//
// The floor's client speaks no telnet: it only writes the 8 bytes (no 0xFF among them, so they
// are valid telnet data) and drops what ser2net sends it.
//
//   net_stop_bench [--samples N]   (500 by default)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <random>

#include "support/PanelRig.h"
#include "support/Ser2net.h"

namespace {

using bench::Clock;
using bench::micros;

// The floor: a plain socket, Nagle off, the frame handed to the kernel in one send().
class BareClient {
 public:
  explicit BareClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const int one = 1;
    if (fd_ < 0 || ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("the bare client cannot connect to ser2net");
    }
  }
  ~BareClient() { ::close(fd_); }
  BareClient(const BareClient&) = delete;
  BareClient& operator=(const BareClient&) = delete;

  bool send(const bench::Frame& frame) const {
    return ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(frame.size());
  }
  // ser2net's option requests are read and dropped, so its queue towards us never fills.
  void drain() const {
    std::uint8_t buf[512];
    while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  }

 private:
  int fd_;
};

int run(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  application::Initialize();
  const long samples = bench::option(argc, argv, "--samples", 500);
  constexpr auto kFrameTimeout = std::chrono::seconds(2);

  PtyPair floorPty;
  std::unique_ptr<Ser2net> server;
  bench::PanelRig rig([&](const std::string& panelSlave) {
    server = std::make_unique<Ser2net>(std::vector<std::string>{panelSlave, floorPty.slavePath()});
    return server->rfc2217Url(0);
  });
  bench::FrameReader floorReader(floorPty.masterFd());
  BareClient bare(server->rfc2217Port(1));

  HoldButton* up = rig.button("Button3");

  std::mt19937 random(2217);
  std::uniform_int_distribution<int> idleMicros(1000, 10000);
  const auto idle = [&] {
    const auto until = Clock::now() + std::chrono::microseconds(idleMicros(random));
    while (Clock::now() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
  };
  // ser2net's greeting to the bare client, and the first frame through it, before timing.
  bare.send(bench::kStopFrame);
  if (!floorReader.waitFor(bench::kStopFrame, kFrameTimeout)) {
    throw std::runtime_error("the bare client's frame never arrived");
  }

  std::vector<double> written;
  std::vector<double> direct;
  std::vector<double> panel;
  std::vector<double> floor;
  std::size_t lost = 0;
  for (long i = 0; i < samples; ++i) {
    QTest::mousePress(up, Qt::LeftButton);
    idle();
    Clock::time_point t0 = Clock::now();
    QTest::mouseRelease(up, Qt::LeftButton);
    written.push_back(micros(Clock::now() - t0));
    if (const auto f = rig.reader->waitFor(bench::kStopFrame, kFrameTimeout)) {
      panel.push_back(micros(f->at - t0));
    } else {
      ++lost;
    }
    idle();
    t0 = Clock::now();
    rig.form1->Comm1.Write(bench::kStopFrame.data(), bench::kStopFrame.size());
    if (const auto f = rig.reader->waitFor(bench::kStopFrame, kFrameTimeout)) {
      direct.push_back(micros(f->at - t0));
    } else {
      ++lost;
    }
    idle();
    bare.drain();
    t0 = Clock::now();
    if (!bare.send(bench::kStopFrame)) {
      ++lost;
      continue;
    }
    if (const auto f = floorReader.waitFor(bench::kStopFrame, kFrameTimeout)) {
      floor.push_back(micros(f->at - t0));
    } else {
      ++lost;
    }
  }

  const bench::Summary p = bench::summarize(panel);
  const bench::Summary f = bench::summarize(floor);
  std::printf("\n### Release to stop frame through ser2net (RFC 2217, 127.0.0.1)\n\n");
  std::printf(
      "| path | samples | min us | p50 us | p99 us | max us |\n|---|---:|---:|---:|---:|---:|\n");
  std::printf(
      "| UP release -> stop frame at ser2net's pty (panel) | %zu | %.1f | %.1f | %.1f | %.1f |\n",
      p.count, p.min, p.p50, p.p99, p.max);
  std::printf(
      "| bare TCP client send -> same frame at ser2net's pty (floor) | %zu | %.1f | %.1f | %.1f | "
      "%.1f |\n",
      f.count, f.min, f.p50, f.p99, f.max);
  const bench::Summary d = bench::summarize(direct);
  std::printf(
      "| Comm1.Write alone -> stop frame at ser2net's pty (panel's line, no button) | %zu | %.1f | "
      "%.1f | %.1f | %.1f |\n",
      d.count, d.min, d.p50, d.p99, d.max);
  const bench::Summary w = bench::summarize(written);
  std::printf(
      "| UP release -> the release handler returned (panel, GUI thread) | %zu | %.1f | %.1f | %.1f "
      "| %.1f |\n",
      w.count, w.min, w.p50, w.p99, w.max);
  const double r50 = f.p50 > 0 ? p.p50 / f.p50 : 0;
  const double r99 = f.p99 > 0 ? p.p99 / f.p99 : 0;
  std::printf("\nPanel / floor: p50 %.2fx, p99 %.2fx (goal: both within 1.25x): %s.\n", r50, r99,
              r50 <= 1.25 && r99 <= 1.25 ? "met" : "MISSED");
  std::printf(
      "The handler sends before the button repaints, so its return comes after the write; on a "
      "busy 2-core machine that repaint competes with ser2net and the reader for a core, which "
      "the floor's client (blocked in its wait) does not.\n");
  std::printf("Move frames skipped by the reader (ticks inside a press): %zu; stray bytes: %zu.\n",
              rig.reader->dropped(), rig.reader->noise() + floorReader.noise());
  if (lost != 0) {
    std::fprintf(stderr, "net_stop_bench: %zu frames never arrived\n", lost);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runHarness(argc, argv, run);
}
