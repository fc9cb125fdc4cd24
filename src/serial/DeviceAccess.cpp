/*
 * Explains why a device refuses this process. deviceAccessOf collects facts from stat and from the
 * user and group databases. permissionAdvice then picks the first case that fits: the group may
 * not both read and write, the process already holds the group, the database lists the user but
 * the process lacks the group, or the user is not in the group at all.
 */
#include "serial/DeviceAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <vector>

QString permissionAdvice(const DeviceAccess& facts) {
  // Checked first: if the group lacks read or write permission, joining it would not help.
  if (!facts.groupMayOpen) {
    return QStringLiteral(
               "%1 may be opened by its owner %2 only: ask the administrator to give it "
               "to a group such as dialout (a udev rule) and to add you to that group.")
        .arg(facts.device, facts.owner);
  }
  if (facts.memberNow) {
    return QStringLiteral(
               "%1 belongs to the group %2, which the user %3 is in; the device's own "
               "permissions or a security policy refuse it.")
        .arg(facts.device, facts.group, facts.user);
  }
  if (facts.memberListed) {
    return QStringLiteral(
               "%1 belongs to the group %2: the user %3 was added to it after this "
               "login. Log out and in again.")
        .arg(facts.device, facts.group, facts.user);
  }
  // %2 appears twice in this text, and both are filled with the group name.
  return QStringLiteral(
             "%1 belongs to the group %2, and the user %3 is not in it. Add the user to "
             "that group (sudo adduser $USER %2), then log out and in again.")
      .arg(facts.device, facts.group, facts.user);
}

namespace {

QString userName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

bool processHolds(gid_t gid) {
  // The effective group is tested apart from the supplementary list returned by getgroups().
  if (::getegid() == gid) {
    return true;
  }
  // getgroups(0, nullptr) gives the size of the list. If the second call returns a different
  // count, the process is reported as not holding the group.
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
  if (count > 0 && ::getgroups(count, groups.data()) == count) {
    for (const gid_t g : groups) {
      if (g == gid) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

DeviceAccess deviceAccessOf(const QString& device) {
  DeviceAccess facts;
  facts.device = device;
  const uid_t uid = ::geteuid();
  facts.user = userName(uid);
  struct stat info {};
  // When stat fails, only device and user are filled in; every other field keeps its default.
  if (::stat(QFile::encodeName(device).constData(), &info) != 0) {
    return facts;
  }
  facts.owner = userName(info.st_uid);
  // Both bits are required because the device is opened for reading and writing.
  facts.groupMayOpen = (info.st_mode & S_IRGRP) != 0 && (info.st_mode & S_IWGRP) != 0;
  const group* entry = ::getgrgid(info.st_gid);
  facts.group =
      entry != nullptr ? QString::fromLocal8Bit(entry->gr_name) : QString::number(info.st_gid);
  facts.memberNow = processHolds(info.st_gid);
  if (entry != nullptr) {
    const passwd* me = ::getpwuid(uid);
    // A user's primary group counts as membership even though gr_mem does not list it.
    if (me != nullptr && me->pw_gid == info.st_gid) {
      facts.memberListed = true;
    }
    for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) {
      if (QString::fromLocal8Bit(*member) == facts.user) {
        facts.memberListed = true;
      }
    }
  }
  return facts;
}
