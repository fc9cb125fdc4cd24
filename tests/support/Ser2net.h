#pragma once

// Debian's ser2net in front of a device the test owns (usually a pseudo-terminal's slave), on
// 127.0.0.1 only: one raw "tcp" accepter and one "telnet(rfc2217)" accepter per device, from a YAML
// file written for the run. Started, stopped and started again by the test.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

class Ser2net {
 public:
  static constexpr const char* kProgram = "/usr/sbin/ser2net";

  // Picks two free loopback ports per device and starts ser2net on them.
  // `kickOldUser`: a new client replaces the one connected (ser2net's kickolduser), as a server
  // must be set when a path can go silent and leave its side of the old connection open.
  explicit Ser2net(const std::string& device, bool kickOldUser = false)
      : Ser2net(std::vector<std::string>{device}, kickOldUser) {}
  explicit Ser2net(std::vector<std::string> devices, bool kickOldUser = false)
      : devices_(std::move(devices)), kickOldUser_(kickOldUser) {
    if (!dir_.isValid()) {
      throw std::runtime_error("no temporary folder for ser2net");
    }
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      rawPorts_.push_back(freeLoopbackPort());
      rfc2217Ports_.push_back(freeLoopbackPort());
    }
    writeConfig();
    start();
  }
  ~Ser2net() { stop(); }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  // The accepters in front of device `i` (in the order given).
  std::uint16_t rawPort(std::size_t i = 0) const { return rawPorts_.at(i); }
  std::uint16_t rfc2217Port(std::size_t i = 0) const { return rfc2217Ports_.at(i); }
  QString tcpUrl(std::size_t i = 0) const {
    return QStringLiteral("tcp://127.0.0.1:%1").arg(rawPort(i));
  }
  QString rfc2217Url(std::size_t i = 0) const {
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(rfc2217Port(i));
  }
  bool running() const { return pid_ > 0; }

  // Starts it and waits until both accepters listen.
  void start() {
    if (pid_ > 0) {
      return;
    }
    const std::string config = configPath();
    const std::string log = (dir_.path() + QStringLiteral("/ser2net.log")).toStdString();
    const std::string pidFile = (dir_.path() + QStringLiteral("/ser2net.pid")).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // -n: stay in the foreground, -d: log to stderr, -u: no UUCP lock files, -P: its pid file in
    // our folder.
    const char* argv[] = {kProgram,        "-n", "-d",           "-u",   "-P",
                          pidFile.c_str(), "-c", config.c_str(), nullptr};
    pid_t pid = -1;
    const int rc =
        posix_spawn(&pid, kProgram, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      throw std::runtime_error("cannot start " + std::string(kProgram));
    }
    pid_ = pid;
    QDeadlineTimer deadline(std::chrono::seconds(10));
    const auto allListening = [this] {
      for (std::size_t i = 0; i < devices_.size(); ++i) {
        if (!listening(rawPorts_[i]) || !listening(rfc2217Ports_[i])) {
          return false;
        }
      }
      return true;
    };
    while (!allListening()) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("ser2net exited at start: " + logText());
      }
      if (deadline.hasExpired()) {
        stop();
        throw std::runtime_error("ser2net does not listen: " + logText());
      }
      QThread::msleep(10);
    }
  }

  // Ends it, as a server that goes away does: its connections close.
  void stop() {
    if (pid_ <= 0) {
      return;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    QDeadlineTimer deadline(std::chrono::seconds(5));
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (deadline.hasExpired()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      QThread::msleep(5);
    }
    pid_ = -1;
  }

  std::string logText() const {
    std::ifstream in((dir_.path() + QStringLiteral("/ser2net.log")).toStdString());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // A port nobody listens on at this moment.
  static std::uint16_t freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
  }

 private:
  std::string configPath() const {
    return (dir_.path() + QStringLiteral("/ser2net.yaml")).toStdString();
  }

  void writeConfig() const {
    std::ofstream out(configPath());
    // "local": no modem control lines gate the device (a pseudo-terminal has none).
    const char* kick = kickOldUser_ ? "true" : "false";
    for (std::size_t i = 0; i < devices_.size(); ++i) {
      out << "connection: &raw" << i << "\n"
          << "  accepter: tcp,127.0.0.1," << rawPorts_[i] << "\n"
          << "  connector: serialdev," << devices_[i] << ",9600n81,local\n"
          << "  options:\n"
          << "    kickolduser: " << kick << "\n"
          << "connection: &rfc2217_" << i << "\n"
          << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217Ports_[i] << "\n"
          << "  connector: serialdev," << devices_[i] << ",9600n81,local\n"
          << "  options:\n"
          << "    kickolduser: " << kick << "\n";
    }
  }

  // From the kernel's table of TCP sockets, without connecting (a connection would take the
  // port).
  static bool listening(std::uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (local == wanted && state == "0A") {
        return true;
      }
    }
    return false;
  }

  std::vector<std::string> devices_;
  bool kickOldUser_ = false;
  QTemporaryDir dir_;
  std::vector<std::uint16_t> rawPorts_;
  std::vector<std::uint16_t> rfc2217Ports_;
  pid_t pid_ = -1;
};
