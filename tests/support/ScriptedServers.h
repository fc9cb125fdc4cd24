#pragma once

// Loopback servers of a test's own: HostileServer accepts one connection on 127.0.0.1 and runs
// a script on it in its own thread; TelnetServer speaks RFC 2217's server side by a policy
// chosen by the test (what it agrees to, what rate it answers, whether it goes quiet), parsed
// independently of the panel's own codec.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// Accepts one connection on 127.0.0.1 (or `connections`, one after the other) and runs a script
// on each in its own thread.
class HostileServer {
 public:
  using Script = std::function<void(int fd, const std::atomic<bool>& stop)>;

  explicit HostileServer(Script script, int receiveBuffer = 0, int connections = 1) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) {
      // Inherited by the accepted socket: a small window fills quickly.
      ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no loopback listener");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, script = std::move(script), connections] {
      for (int i = 0; i < connections; ++i) {
        pollfd p{listener_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 20) <= 0) {
        }
        if (stop_) {
          return;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        script(fd, stop_);
        ::close(fd);
        done_ = true;
      }
    });
  }
  ~HostileServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  QString url(const char* scheme) const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port_);
  }
  bool done() const { return done_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// A telnet server of the test's own with COM-PORT-CONTROL, parsed independently of the line's
// codec: it answers the client's offers by policy, answers each port command with its value
// (or another rate), and keeps the client's data bytes as they arrived (IAC IAC as one 255).
struct ServerPolicy {
  bool comPort = true;
  bool binary = true;
  std::uint32_t rate = 0;  // answered to every SET-BAUDRATE; 0: the value asked (or 9600)
  bool silentAfterHandshake = false;
};

class TelnetServer {
 public:
  using Bytes = std::vector<std::uint8_t>;

  explicit TelnetServer(ServerPolicy policy, int connections = 1)
      : policy_(policy),
        server_([this](int fd, const std::atomic<bool>& stop) { run(fd, stop); }, 0, connections) {}

  QString url() const { return server_.url("rfc2217"); }
  Bytes data() {
    std::lock_guard lock(mutex_);
    return data_;
  }
  // Everything connection `index` (0 first) received, telnet sequences included, as it came.
  Bytes raw(std::size_t index = 0) {
    std::lock_guard lock(mutex_);
    return index < raw_.size() ? raw_[index] : Bytes{};
  }
  // The data bytes connection `index` received.
  Bytes dataOf(std::size_t index) {
    std::lock_guard lock(mutex_);
    return index < dataPer_.size() ? dataPer_[index] : Bytes{};
  }
  int connections() const { return connections_; }
  // Ends the connection with a reset, as a server that restarts does.
  void reset() { reset_ = true; }
  // While quiet, port commands are read but not answered.
  void setQuiet(bool quiet) { quiet_ = quiet; }
  // Sends bytes to the client from the server's thread.
  void say(const Bytes& bytes) {
    std::lock_guard lock(mutex_);
    outbox_.insert(outbox_.end(), bytes.begin(), bytes.end());
  }
  bool handshakeDone() const { return handshakeDone_; }

 private:
  void answer(int fd, const std::vector<std::uint8_t>& bytes) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  void onCommand(int fd, const Bytes& sb) {
    if (sb.size() < 2 || sb[0] != 0x2C || quiet_) {
      return;
    }
    Bytes reply{0xFF, 0xFA, 0x2C, static_cast<std::uint8_t>(sb[1] + 100)};
    Bytes value(sb.begin() + 2, sb.end());
    if (sb[1] == 1 && value.size() == 4) {
      std::uint32_t rate = policy_.rate;
      if (rate == 0) {
        rate = (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
               (std::uint32_t{value[2]} << 8) | value[3];
        rate = rate == 0 ? 9600 : rate;
      }
      value = {static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
               static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)};
    }
    reply.insert(reply.end(), value.begin(), value.end());
    reply.insert(reply.end(), {0xFF, 0xF0});
    answer(fd, reply);
    if (sb[1] == 5) {
      // SET-CONTROL comes last in the line settings.
      handshakeDone_ = true;
    }
  }

  void run(int fd, const std::atomic<bool>& stop) {
    enum class St { Data, Iac, Verb, Sb, SbIac } st = St::Data;
    std::uint8_t verb = 0;
    Bytes sb;
    std::uint8_t buf[4096];
    {
      std::lock_guard lock(mutex_);
      raw_.emplace_back();
      dataPer_.emplace_back();
      handshakeDone_ = false;
      ++connections_;
    }
    while (!stop) {
      if (reset_.exchange(false)) {
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return;
      }
      {
        std::lock_guard lock(mutex_);
        if (!outbox_.empty()) {
          answer(fd, outbox_);
          outbox_.clear();
        }
      }
      if (policy_.silentAfterHandshake && handshakeDone_) {
        // Neither reads nor answers again; the connection stays open.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) {
        continue;
      }
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        return;
      }
      {
        std::lock_guard lock(mutex_);
        raw_.back().insert(raw_.back().end(), buf, buf + n);
      }
      for (ssize_t i = 0; i < n; ++i) {
        const std::uint8_t b = buf[i];
        switch (st) {
          case St::Data:
            if (b == 0xFF) {
              st = St::Iac;
            } else {
              std::lock_guard lock(mutex_);
              data_.push_back(b);
              dataPer_.back().push_back(b);
            }
            break;
          case St::Iac:
            if (b == 0xFF) {
              std::lock_guard lock(mutex_);
              data_.push_back(b);
              dataPer_.back().push_back(b);
              st = St::Data;
            } else if (b == 0xFA) {
              sb.clear();
              st = St::Sb;
            } else if (b >= 0xFB) {
              verb = b;
              st = St::Verb;
            } else {
              st = St::Data;
            }
            break;
          case St::Verb:
            if (verb == 0xFB && b == 0x2C) {  // WILL COM-PORT-OPTION
              answer(fd, {0xFF, static_cast<std::uint8_t>(policy_.comPort ? 0xFD : 0xFE), b});
              handshakeDone_ = handshakeDone_ || !policy_.comPort;
            } else if (verb == 0xFB && b == 0x00) {  // WILL BINARY
              answer(fd, {0xFF, static_cast<std::uint8_t>(policy_.binary ? 0xFD : 0xFE), b});
            } else if (verb == 0xFD && b == 0x00) {  // DO BINARY
              answer(fd, {0xFF, static_cast<std::uint8_t>(policy_.binary ? 0xFB : 0xFC), b});
            }
            st = St::Data;
            break;
          case St::Sb:
            if (b == 0xFF) {
              st = St::SbIac;
            } else {
              sb.push_back(b);
            }
            break;
          case St::SbIac:
            if (b == 0xF0) {
              onCommand(fd, sb);
              st = St::Data;
            } else {
              sb.push_back(b);
              st = St::Sb;
            }
            break;
        }
      }
    }
  }

  ServerPolicy policy_;
  std::mutex mutex_;
  Bytes data_;
  Bytes outbox_;
  std::vector<Bytes> raw_;
  std::vector<Bytes> dataPer_;
  std::atomic<int> connections_{0};
  std::atomic<bool> reset_{false};
  std::atomic<bool> quiet_{false};
  std::atomic<bool> handshakeDone_{false};
  HostileServer server_;
};
