// A remote `stop` to the stop frame: how long after a client on 127.0.0.1 sends "stop\n" the
// stop frame is readable at the far end of the panel's pseudo-terminal, against a floor: a bare
// QTcpServer in the same process and event loop that, on the same readyRead, writes the 8 bytes
// to a second pseudo-terminal. Samples alternate between the two, so both see the same load.
//
// The client runs on a thread of its own with blocking sockets (Nagle off), so the window's
// thread does nothing but run its event loop, as in the program.
//
//   remote_stop_bench [--samples N]   (500 by default)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <array>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "input/remote/RemoteControl.h"
#include "support/PanelRig.h"

namespace {

using bench::Clock;
using bench::micros;

const QByteArray kToken = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";

// The token's hash at the lowest cost: the check is the token gate's business, not measured here.
std::string cheapHash(const QByteArray& token) {
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (sodium_init() < 0 ||
      crypto_pwhash_str(out.data(), token.constData(),
                        static_cast<unsigned long long>(token.size()), crypto_pwhash_OPSLIMIT_MIN,
                        crypto_pwhash_MEMLIMIT_MIN) != 0) {
    throw std::runtime_error("the token could not be hashed");
  }
  return out.data();
}

class BlockingClient {
 public:
  explicit BlockingClient(std::uint16_t port)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const int one = 1;
    if (fd_ < 0 || ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("the bench client cannot connect");
    }
  }
  ~BlockingClient() { ::close(fd_); }
  BlockingClient(const BlockingClient&) = delete;
  BlockingClient& operator=(const BlockingClient&) = delete;

  bool send(const std::string& line) const {
    return ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  }
  // Reads one answer line; empty when the connection ended.
  std::string answer() {
    for (;;) {
      const std::size_t at = buffer_.find('\n');
      if (at != std::string::npos) {
        std::string line = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        return line;
      }
      char buf[256];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        return {};
      }
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// The floor: whatever line arrives, the stop frame goes to the pty at once, on the same event.
class BareServer {
 public:
  explicit BareServer(int ptyFd) : fd_(ptyFd) {
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
      throw std::runtime_error("the floor server cannot listen");
    }
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
          if (s->readAll().contains('\n')) {
            [[maybe_unused]] const ssize_t n =
                ::write(fd_, bench::kStopFrame.data(), bench::kStopFrame.size());
          }
        });
      }
    });
  }
  std::uint16_t port() const { return server_.serverPort(); }

 private:
  int fd_;
  QTcpServer server_;
};

int run(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  application::Initialize();
  const long samples = bench::option(argc, argv, "--samples", 500);
  constexpr auto kFrameTimeout = std::chrono::seconds(2);

  bench::PanelRig rig;
  RemoteOptions options;
  options.address = QHostAddress::LocalHost;
  options.tokenHash = cheapHash(kToken);
  options.lease = RemoteOptions::kMaxLease;
  QString error;
  if (!rig.form1->attachRemote(options, &error)) {
    throw std::runtime_error("remote control did not start: " + error.toStdString());
  }
  const std::uint16_t remotePort = rig.form1->remote()->serverPort();

  PtyPair floorPty;
  bench::FrameReader floorReader(floorPty.masterFd());
  BareServer bare(floorPty.slaveFd());

  std::vector<double> panel;
  std::vector<double> floor;
  std::size_t lost = 0;
  std::atomic<bool> done{false};
  std::string failure;
  std::thread client([&] {
    try {
      BlockingClient remote(remotePort);
      BlockingClient floorClient(bare.port());
      if (!remote.send("auth " + kToken.toStdString() + "\n") || remote.answer() != "ok") {
        throw std::runtime_error("the token was refused");
      }
      std::mt19937 random(4610);
      // Two lines a sample, kept within the server's line rate (50 a second) by the idles.
      std::uniform_int_distribution<int> idleMicros(25000, 35000);
      const auto idle = [&] {
        std::this_thread::sleep_for(std::chrono::microseconds(idleMicros(random)));
      };
      for (long i = 0; i < samples; ++i) {
        // A move first, so that the stop ends something, as it does in use.
        if (!remote.send("move up\n") || remote.answer() != "ok") {
          throw std::runtime_error("the panel did not take the move");
        }
        if (!rig.reader->waitFor(bench::kUpFrame, kFrameTimeout)) {
          ++lost;
        }
        idle();
        Clock::time_point t0 = Clock::now();
        remote.send("stop\n");
        if (const auto f = rig.reader->waitFor(bench::kStopFrame, kFrameTimeout)) {
          panel.push_back(micros(f->at - t0));
        } else {
          ++lost;
        }
        if (remote.answer() != "ok") {
          throw std::runtime_error("the panel did not take the stop");
        }
        idle();
        t0 = Clock::now();
        floorClient.send("stop\n");
        if (const auto f = floorReader.waitFor(bench::kStopFrame, kFrameTimeout)) {
          floor.push_back(micros(f->at - t0));
        } else {
          ++lost;
        }
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
    done = true;
  });
  while (!done) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  client.join();
  if (!failure.empty()) {
    throw std::runtime_error(failure);
  }

  const bench::Summary p = bench::summarize(panel);
  const bench::Summary f = bench::summarize(floor);
  std::printf("\n### Remote stop to stop frame (127.0.0.1 to a pseudo-terminal)\n\n");
  std::printf(
      "| path | samples | min us | p50 us | p99 us | max us |\n|---|---:|---:|---:|---:|---:|\n");
  std::printf(
      "| `stop` line sent -> stop frame at the panel's pty (panel) | %zu | %.1f | %.1f | "
      "%.1f | %.1f |\n",
      p.count, p.min, p.p50, p.p99, p.max);
  std::printf(
      "| line sent -> 8 bytes written by a bare QTcpServer at its pty (floor) | %zu | "
      "%.1f | %.1f | %.1f | %.1f |\n",
      f.count, f.min, f.p50, f.p99, f.max);
  const double r50 = f.p50 > 0 ? p.p50 / f.p50 : 0;
  const double r99 = f.p99 > 0 ? p.p99 / f.p99 : 0;
  std::printf("\nPanel / floor: p50 %.2fx, p99 %.2fx (goal: both within 1.25x): %s.\n", r50, r99,
              r50 <= 1.25 && r99 <= 1.25 ? "met" : "MISSED");
  std::printf("Frames skipped by the reader: %zu; stray bytes: %zu.\n", rig.reader->dropped(),
              rig.reader->noise() + floorReader.noise());
  if (lost != 0) {
    std::fprintf(stderr, "remote_stop_bench: %zu frames never arrived\n", lost);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return bench::runHarness(argc, argv, run);
}
