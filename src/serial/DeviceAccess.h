#pragma once

#include <QString>

// Why a device refused this user, and what to do about it: serial devices belong to a group
// (normally dialout), and the user must be a member of it at login.
struct DeviceAccess {
  QString device;             // the device opened, as the kernel names it
  QString owner;              // the owning user's name (its number when it has none)
  QString group;              // the owning group's name (its number when it has none)
  bool groupMayOpen = false;  // the group's read and write bits are set
  QString user;               // the user the panel runs as
  bool memberNow = false;     // the process holds the group
  bool memberListed = false;  // the group database lists the user in it (perhaps since login)
};

// The sentence that follows "Permission denied" for facts like these.
QString permissionAdvice(const DeviceAccess& facts);

// The facts of a device for this process (stat, the group and user databases); the device is
// named as given when it cannot be looked at.
DeviceAccess deviceAccessOf(const QString& device);
