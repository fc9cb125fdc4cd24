// The endings the panel did not choose, in a child process each: once the first signal's ending
// has begun, a further signal ends the process at once with 128 + its number, one already
// pending included; and the words said at exit() still have their storage when they are said.
#include "platform/Endings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

namespace {

// Runs `child` in a forked process and returns its wait status.
int inChild(const std::function<void()>& child) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    child();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

class ASecondSignal : public ::testing::TestWithParam<int> {};

TEST_P(ASecondSignal, EndsTheProcessAtOnceWithItsStatus) {
  const int signal = GetParam();
  const int status = inChild([signal] {
    endings::BlockEndingSignals();
    endings::ExitAtOnceOnSignal();
    std::raise(signal);
    _exit(1);  // not reached when the signal ended the process
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
}

INSTANTIATE_TEST_SUITE_P(Signals, ASecondSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(ASecondSignal, AlreadyPendingEndsTheProcessAsSoonAsTheEndingBegins) {
  const int status = inChild([] {
    endings::BlockEndingSignals();
    std::raise(SIGTERM);  // blocked: waits
    endings::ExitAtOnceOnSignal();
    _exit(1);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

TEST(LastWords, AreSaidAtAnExitFromALibrary) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const int status = inChild([&] {
    close(pipeFds[0]);
    // Never destroyed, as main's own is not when a library calls exit() under it (and in
    // static storage, so that no leak check counts it).
    alignas(
        endings::LastWordsAtExit) static unsigned char storage[sizeof(endings::LastWordsAtExit)];
    new (storage) endings::LastWordsAtExit([fd = pipeFds[1]] {
      const char said = 'S';
      [[maybe_unused]] const auto n = write(fd, &said, 1);
    });
    std::exit(3);
  });
  close(pipeFds[1]);
  char said = 0;
  const auto n = read(pipeFds[0], &said, 1);
  close(pipeFds[0]);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(said, 'S');
}

}  // namespace
