// The built kelvarin-sim program as the panel and the scripts meet it: a pseudo-terminal path
// on stderr and in the path file, JSON lines on stdout, a clean end on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "support/Pty.h"

// environ is declared here and handed to posix_spawn, so the simulator runs with the test's own
// environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Lines from a pipe, read with a deadline.
class LineReader {
 public:
  // The descriptor is not owned here; SimProgram closes it.
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line, or an empty optional if none is complete by the deadline or the pipe ends.
  std::optional<std::string> next(std::chrono::milliseconds timeout = 5s) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      // Lines already buffered are returned before any new read, so one read that holds several
      // lines serves several calls.
      if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // This check comes after the buffer check, so a complete line is still returned even once
      // the deadline has passed.
      if (left <= 0ms) {
        return std::nullopt;
      }
      pollfd p{fd_, POLLIN, 0};
      // A timeout, or a poll cut short for instance by a signal, loops back to the deadline check
      // rather than failing at once.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        continue;
      }
      std::array<char, 512> chunk{};
      const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
      // A read of zero means every write end is closed. Any text after the last newline is
      // dropped.
      if (n <= 0) {
        return std::nullopt;  // the program ended
      }
      buffer_.append(chunk.data(), static_cast<std::size_t>(n));
    }
  }
  // Whether the pipe reaches its end (the writer exited) by the deadline.
  bool ends(std::chrono::milliseconds timeout = 5s) {
    // This drains the complete lines first. Each call gets the full timeout again, and the loop
    // stops at the first timeout or at the end of the pipe.
    while (next(timeout)) {
    }
    pollfd p{fd_, POLLIN, 0};
    std::array<char, 64> chunk{};
    // Only a readable descriptor whose read returns 0 counts as the end. While the program still
    // runs, a zero-timeout poll returns 0 and the answer is false.
    return ::poll(&p, 1, 0) == 1 && ::read(fd_, chunk.data(), chunk.size()) == 0;
  }

 private:
  int fd_;
  std::string buffer_;
};

// Runs the binary at KELVARIN_SIM_BINARY with its stdout and stderr on two pipes, each read
// through a LineReader. Tests read lines, send signals and collect the exit status through this
// object.
class SimProgram {
 public:
  explicit SimProgram(std::vector<std::string> args) {
    args.insert(args.begin(), KELVARIN_SIM_BINARY);
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    // O_CLOEXEC keeps all four pipe ends out of the child. The dup2 file actions then give the
    // child fresh descriptors 1 and 2 without that flag, so only those survive exec.
    if (::pipe2(out.data(), O_CLOEXEC) != 0 || ::pipe2(err.data(), O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // argv points into the strings of args, which stay alive in this constructor until posix_spawn
    // has returned.
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // argv[0] is used as a path and not searched on PATH, as posix_spawn, unlike posix_spawnp,
    // does no search.
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's copies of the write ends are closed just above, so the child is the only
    // writer. Its exit then makes read() return 0, which exitStatus() relies on.
    out_ = out[0];
    err_ = err[0];
    stdout_ = LineReader(out_);
    stderr_ = LineReader(err_);
    if (rc != 0) {
      throw std::runtime_error("posix_spawn failed");
    }
  }
  ~SimProgram() {
    // A program that exitStatus() has not reaped is killed and reaped here, so a failing test
    // leaves no child behind.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
    ::close(err_);
  }
  // A copy would close the same descriptors and kill the same process a second time.
  SimProgram(const SimProgram&) = delete;
  SimProgram& operator=(const SimProgram&) = delete;

  LineReader& stdoutLines() { return stdout_; }
  LineReader& stderrLines() { return stderr_; }
  void signal(int s) const { ::kill(pid_, s); }
  // The exit status once stdout has closed; -1 if it does not end in time.
  int exitStatus() {
    // stdout must close before the process is reaped; any stdout lines not yet read are consumed
    // and lost here.
    if (!stdout_.ends()) {
      return -1;
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Marks the process as reaped, so the destructor does not signal a process id the system may
    // have reused.
    pid_ = -1;
    // A program ended by a signal is reported as 128 plus the signal number. So SIGTERM (15) gives
    // 143, which cannot be mistaken for a normal exit 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  LineReader stdout_{-1};
  LineReader stderr_{-1};
};

bool writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
  // This is a single write; a short write counts as failure and is not retried.
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// Up to `count` bytes from the panel's end of the line, whatever arrives by the deadline.
std::vector<std::uint8_t> readBytes(int fd, std::size_t count,
                                    std::chrono::milliseconds timeout = 5s) {
  std::vector<std::uint8_t> out;
  const auto deadline = Clock::now() + timeout;
  // The result is shorter than count when the deadline passes or the line ends, so callers compare
  // it with the bytes they expect.
  while (out.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0ms || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      break;
    }
    std::array<std::uint8_t, 64> chunk{};
    // Reads no more than are still wanted, so any bytes past count stay unread in the line.
    const ssize_t n = ::read(fd, chunk.data(), std::min(chunk.size(), count - out.size()));
    if (n <= 0) {
      break;
    }
    out.insert(out.end(), chunk.begin(), chunk.begin() + n);
  }
  return out;
}

// The device the simulator announced on stderr.
std::string announcedDevice(SimProgram& sim) {
  const std::optional<std::string> banner = sim.stderrLines().next();
  const std::string prefix = "kelvarin-sim: camera on ";
  // An rfind at position 0 tests that the line starts with the prefix.
  if (!banner || banner->rfind(prefix, 0) != 0) {
    ADD_FAILURE() << "no banner: " << banner.value_or("(nothing)");
    // This records a non-fatal failure and returns an empty path. Opening that path then fails,
    // and the caller's ASSERT_GE stops the test.
    return {};
  }
  return banner->substr(prefix.size());
}

QJsonObject parse(const std::optional<std::string>& line) {
  EXPECT_TRUE(line.has_value());
  // A missing or malformed line gives an empty object, so each field check fails on its own
  // instead of crashing.
  return QJsonDocument::fromJson(QByteArray::fromStdString(line.value_or(""))).object();
}

TEST(SimProgram, ReportsFramesFromItsPseudoTerminalAndEndsCleanly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string pathFile = dir.filePath("sim.path").toStdString();
  const std::string link = dir.filePath("camera").toStdString();
  SimProgram sim({"--json", "--path-file", pathFile, "--link", link});

  const std::optional<std::string> banner = sim.stderrLines().next();
  ASSERT_TRUE(banner.has_value());
  const std::string prefix = "kelvarin-sim: camera on ";
  ASSERT_EQ(banner->rfind(prefix, 0), 0U) << *banner;
  // The banner names the pseudo-terminal, and both the link and the path file must lead to that
  // same path.
  const std::string slave = banner->substr(prefix.size());
  std::array<char, 256> target{};
  // readlink adds no terminator, so one byte of the zeroed buffer is kept free.
  ASSERT_GT(::readlink(link.c_str(), target.data(), target.size() - 1), 0);
  EXPECT_EQ(std::string(target.data()), slave);
  std::FILE* f = std::fopen(pathFile.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::array<char, 256> written{};
  ASSERT_NE(std::fgets(written.data(), written.size(), f), nullptr);
  std::fclose(f);
  EXPECT_EQ(std::string(written.data()), slave + "\n");

  // The panel's side: open the port, send, close it, open it again, send again.
  int port = ::open(link.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  // This is Pelco P tilt up at speed 32 for camera 1 (address 00); its check byte is A0^08^20^AF =
  // 27.
  ASSERT_TRUE(writeAll(port, {0xA0, 0x00, 0x00, 0x08, 0x00, 0x20, 0xAF, 0x27}));
  const QJsonObject up = parse(sim.stdoutLines().next());
  EXPECT_EQ(up["protocol"], "Pelco-P");
  EXPECT_EQ(up["cam"], 1);
  EXPECT_EQ(up["command"], "tilt-up");
  EXPECT_EQ(up["tilt"], 32);
  EXPECT_EQ(up["valid"], true);
  // Noise, then a Pelco D stop torn across two writes.
  ASSERT_TRUE(writeAll(port, {0x12, 0xFF, 0x01, 0x00}));
  ASSERT_TRUE(writeAll(port, {0x00, 0x00, 0x00, 0x01}));
  const QJsonObject noise = parse(sim.stdoutLines().next());
  EXPECT_EQ(noise["kind"], "noise");
  EXPECT_EQ(noise["bytes"], "12");
  const QJsonObject stop = parse(sim.stdoutLines().next());
  EXPECT_EQ(stop["bytes"], "FF 01 00 00 00 00 01");
  EXPECT_EQ(stop["command"], "stop");
  ::close(port);

  // Reopening by the pseudo-terminal path after the close checks that the simulator keeps reading
  // once the panel side has hung up and come back.
  port = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  ASSERT_TRUE(writeAll(port, {0xFF, 0x01, 0x00, 0x05, 0x00, 0x47, 0x4D}));
  const QJsonObject autoClear = parse(sim.stdoutLines().next());
  EXPECT_EQ(autoClear["command"], "preset-clear");
  EXPECT_EQ(autoClear["auto"], true);
  ::close(port);

  // SIGTERM must end the program with status 0 and remove both the path file and the link. lstat
  // fails once they are gone.
  sim.signal(SIGTERM);
  EXPECT_EQ(sim.exitStatus(), 0);
  struct stat st {};
  EXPECT_NE(::lstat(pathFile.c_str(), &st), 0) << "path file left behind";
  EXPECT_NE(::lstat(link.c_str(), &st), 0) << "link left behind";
}

TEST(SimProgram, ReadsAnExistingSerialDevice) {
  // A pseudo-terminal stands in for a USB adapter: the simulator opens the slave as a device
  // and the test plays the panel on the master.
  PtyPair line;
  SimProgram sim({"--device", line.slavePath(), "--baud", "19200"});
  const std::optional<std::string> banner = sim.stderrLines().next();
  ASSERT_TRUE(banner.has_value());
  EXPECT_EQ(*banner, "kelvarin-sim: camera on " + line.slavePath());
  termios tio{};
  ASSERT_EQ(tcgetattr(line.slaveFd(), &tio), 0);
  // tcgetattr on the test's own slave descriptor shows the speed the simulator set on that same
  // terminal.
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));

  // Without --json the report is a text line. This frame is Pelco D focus near (first command byte
  // 01) for camera 2, with sum 02+01 = 03.
  ASSERT_TRUE(writeAll(line.masterFd(), {0xFF, 0x02, 0x01, 0x00, 0x00, 0x00, 0x03}));
  const std::optional<std::string> text = sim.stdoutLines().next();
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find(" Pelco-D cam 2: focus near"), std::string::npos) << *text;

  // SIGINT must end it with status 0, just as SIGTERM does.
  sim.signal(SIGINT);
  EXPECT_EQ(sim.exitStatus(), 0);
}

TEST(SimProgram, RefusesAnUnknownOption) {
  SimProgram sim({"--listen", "0.0.0.0"});
  const std::optional<std::string> error = sim.stderrLines().next();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, "kelvarin-sim: unknown option '--listen'");
  // A usage error ends the program with status 2, and the error is the first stderr line, so no
  // device was announced before it.
  EXPECT_EQ(sim.exitStatus(), 2);
}

TEST(SimProgram, AnswersAPositionQueryOnTheLine) {
  // With --answer the simulator writes back on the same line it reads from.
  SimProgram sim({"--json", "--answer"});
  const int port = ::open(announcedDevice(sim).c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  ASSERT_TRUE(writeAll(port, {0xFF, 0x01, 0x00, 0x51, 0x00, 0x00, 0x52}));
  const std::vector<std::uint8_t> expected{0xFF, 0x01, 0x00, 0x59, 0x00, 0x00, 0x5A};
  EXPECT_EQ(readBytes(port, expected.size()), expected);
  // On stdout the query is reported first, then the answer the simulator wrote, together with its
  // bytes.
  EXPECT_EQ(parse(sim.stdoutLines().next())["command"], "query-pan");
  const QJsonObject answer = parse(sim.stdoutLines().next());
  EXPECT_EQ(answer["kind"], "answer");
  EXPECT_EQ(answer["bytes"], "FF 01 00 59 00 00 5A");
  ::close(port);
}

TEST(SimProgram, EchoesThenAnswersInPieces) {
  // --echo sends the panel's own frame back before the answer. The split options are checked only
  // through byte order, since readBytes joins whatever pieces arrive.
  SimProgram sim({"--answer", "--echo", "--split", "2", "--split-gap", "5"});
  const int port = ::open(announcedDevice(sim).c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  const std::vector<std::uint8_t> ask{0xFF, 0x01, 0x00, 0x53, 0x00, 0x00, 0x54};
  ASSERT_TRUE(writeAll(port, ask));
  std::vector<std::uint8_t> expected = ask;  // the echo first, then the answer
  for (const std::uint8_t b : {0xFF, 0x01, 0x00, 0x5B, 0x00, 0x00, 0x5C}) {
    expected.push_back(b);
  }
  EXPECT_EQ(readBytes(port, expected.size()), expected);
  ::close(port);
}

TEST(SimProgram, WritesNothingUnlessAskedTo) {
  SimProgram sim({"--json"});
  const int port = ::open(announcedDevice(sim).c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(port, 0);
  ASSERT_TRUE(writeAll(port, {0xFF, 0x01, 0x00, 0x51, 0x00, 0x00, 0x52}));
  // Without --answer the query is an unknown extended command to the decoder and is reported as a
  // refused frame.
  EXPECT_EQ(parse(sim.stdoutLines().next())["error"], "unknown extended command 51");
  // The frame is read and reported: anything it were to write would follow within moments.
  EXPECT_TRUE(readBytes(port, 1, 300ms).empty());
  ::close(port);
}

}  // namespace
