// A device the user may not open: the reason says whose group it is and how to join it, from
// the facts (a table), and for real, with a pseudo-terminal given to the dialout group and
// opened by a user outside it.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "serial/DeviceAccess.h"
#include "serial/TComm.h"
#include "support/Pty.h"

namespace {

struct AdviceCase {
  bool groupMayOpen;
  bool memberNow;
  bool memberListed;
  const char* says;
};

class Advice : public ::testing::TestWithParam<AdviceCase> {};

TEST_P(Advice, NamesTheGroupAndWhatToDo) {
  DeviceAccess facts;
  facts.device = QStringLiteral("/dev/ttyUSB0");
  facts.owner = QStringLiteral("root");
  facts.group = QStringLiteral("dialout");
  facts.user = QStringLiteral("ana");
  facts.groupMayOpen = GetParam().groupMayOpen;
  facts.memberNow = GetParam().memberNow;
  facts.memberListed = GetParam().memberListed;
  EXPECT_EQ(permissionAdvice(facts).toStdString(), GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Advice,
    ::testing::Values(
        AdviceCase{true, false, false,
                   "/dev/ttyUSB0 belongs to the group dialout, and the user ana is not in it. Add "
                   "the user to that group (sudo adduser $USER dialout), then log out and in "
                   "again."},
        AdviceCase{true, false, true,
                   "/dev/ttyUSB0 belongs to the group dialout: the user ana was added to it after "
                   "this login. Log out and in again."},
        AdviceCase{true, true, true,
                   "/dev/ttyUSB0 belongs to the group dialout, which the user ana is in; the "
                   "device's own permissions or a security policy refuse it."},
        AdviceCase{false, false, false,
                   "/dev/ttyUSB0 may be opened by its owner root only: ask the administrator to "
                   "give it to a group such as dialout (a udev rule) and to add you to that "
                   "group."}));

// Real: the kernel refuses, and the names come from the machine's own databases. Root may open
// anything, so the open runs in a child that has become nobody, outside every group.
TEST(DeviceAccessReal, APortOfAGroupTheUserIsNotInSaysWhichAndHow) {
  const group* dialout = ::getgrnam("dialout");
  if (::geteuid() != 0 || dialout == nullptr) {
    GTEST_SKIP() << "needs root (to give a pseudo-terminal to dialout and become nobody)";
  }
  PtyPair pty;
  ASSERT_EQ(::chown(pty.slavePath().c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(pty.slavePath().c_str(), 0660), 0);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    std::string said = "could not become nobody";
    if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
      TComm comm;
      comm.setPortResolver([](const QString& name) { return name; });
      comm.setCommName(QString::fromStdString(pty.slavePath()));
      try {
        comm.Open();
        said = "opened";
      } catch (const ECommsError& e) {
        said = e.details();
      }
    }
    (void)!::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n = 0; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_NE(said.find("Reason: Permission denied. " + pty.slavePath() +
                      " belongs to the group dialout, and the user nobody is not in it. Add the "
                      "user to that group (sudo adduser $USER dialout), then log out and in "
                      "again."),
            std::string::npos)
      << said;
}

}  // namespace
