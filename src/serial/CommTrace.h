#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Where TComm reports what it does, when asked to: each frame written and each event of the
// link. Off unless the program is given one.
class CommTrace {
 public:
  virtual ~CommTrace() = default;
  virtual void frame(const QString& port, const std::uint8_t* bytes, std::size_t count) = 0;
  // "opening", "open", "lost", "retrying", "reopened", with a detail where there is one.
  virtual void event(const QString& port, const QString& what) = 0;
};

// One line per report on a stdio stream (standard error for `--trace`):
//   12:03:04.567 /dev/ttyUSB0 frame A0 00 00 08 00 20 AF 27
//   12:03:04.890 /dev/ttyUSB0 lost
class StreamTrace : public CommTrace {
 public:
  explicit StreamTrace(std::FILE* out) : out_(out) {}
  void frame(const QString& port, const std::uint8_t* bytes, std::size_t count) override;
  void event(const QString& port, const QString& what) override;

  // The line frame() writes, without the time stamp: for tests.
  static QString frameText(const QString& port, const std::uint8_t* bytes, std::size_t count);

 private:
  void line(const QString& text);

  std::FILE* out_;
};
