#pragma once

// The camera's end of the serial line: a pseudo-terminal of its own, or a real serial device.
#include <termios.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace kelvarin::sim {

class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Line {
 public:
  // A new pseudo-terminal whose slave the panel opens. The slave is raw from the start and
  // this process keeps it open too, so the master stays readable while the panel has the port
  // closed (with no slave open at all, every read of the master fails with EIO).
  static Line pseudoTerminal();
  // An existing serial device, raw, 8N1, no flow control, at `baud`.
  static Line device(const std::string& path, int baud);

  Line(Line&& other) noexcept;
  Line& operator=(Line&&) = delete;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  ~Line();

  int fd() const { return fd_; }
  // The path the panel should open.
  const std::string& path() const { return path_; }
  bool isPseudoTerminal() const { return slave_ >= 0; }

 private:
  Line(int fd, int slave, std::string path) : fd_(fd), slave_(slave), path_(std::move(path)) {}

  int fd_ = -1;
  int slave_ = -1;
  std::string path_;
};

// The termios speed for a baud rate; empty for a rate the line cannot be set to.
std::optional<speed_t> baudConstant(int baud);

}  // namespace kelvarin::sim
