#pragma once

// The programs measured: each started with fork() + exec(), its settings and log its own, its
// CPU time read from /proc.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Common.h"
#include "XServer.h"

namespace desktop {

// The panel's COM1: a pseudo-terminal whose far end is held (and drained) here, so no error box
// about the port opens in the middle of what is measured.
class Line {
 public:
  Line() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
      fail("openpty failed");
    }
    termios tio{};
    ::tcgetattr(slave_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave_, TCSANOW, &tio);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = name;
  }
  ~Line() {
    ::close(slave_);
    ::close(master_);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  const std::string& path() const { return path_; }
  std::string drain() {
    char buf[4096];
    std::string bytes;
    ssize_t n = 0;
    while ((n = ::read(master_, buf, sizeof buf)) > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
    }
    return bytes;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

class Program {
 public:
  Program(const std::string& path, const std::vector<std::pair<std::string, std::string>>& env,
          const std::string& logPath) {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const auto& [name, value] : env) {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
      ::unsetenv("WAYLAND_DISPLAY");
      const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      ::dup2(log, 1);
      ::dup2(log, 2);
      ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Program() { stop(); }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  bool running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
  void stop() {
    if (pid_ <= 0) {
      return;
    }
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + 5s;
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      ::usleep(2000);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// utime + stime from /proc/PID/stat, in clock ticks. The command name may hold blanks and
// parentheses, so the fields are counted from the last ')'.
inline long cpuTicks(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) {
    return -1;
  }
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  // After the name: state(3) ... utime is field 14, stime field 15.
  for (int n = 3; n <= 15 && in >> field; ++n) {
    if (n == 14) {
      utime = std::strtol(field.c_str(), nullptr, 10);
    } else if (n == 15) {
      stime = std::strtol(field.c_str(), nullptr, 10);
    }
  }
  return utime + stime;
}

// Waits until the process has used no CPU for `quiet`: it has finished starting up and waits
// for input. False when it is still busy at the deadline.
inline bool settle(WindowWatch& watch, pid_t pid, Clock::duration quiet,
                   Clock::time_point deadline) {
  long last = cpuTicks(pid);
  Clock::time_point since = Clock::now();
  while (Clock::now() < deadline) {
    watch.pumpUntil(Clock::now() + 50ms);
    const long now = cpuTicks(pid);
    if (now != last) {
      last = now;
      since = Clock::now();
    } else if (Clock::now() - since >= quiet) {
      return true;
    }
  }
  return false;
}

}  // namespace desktop
