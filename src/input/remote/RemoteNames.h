#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/CameraNames.h"

// Names in the remote protocol. Every NAME on the wire is UTF-8, percent-encoded: each byte
// outside A-Z a-z 0-9 - _ . ~ becomes %XX (upper-case hex), so a name never holds a blank, a
// colon, a comma or an equals sign and a client splits the lines without guessing.
//
//   status   ... moving=no camera-name=NAME         (empty when the camera has none)
//   cameras  ok PORT.ADDRESS:NAME:N=NAME,N=NAME ...  each camera with a name or a named
//            preset, sorted by port then address, presets in number order; no cameras: ok
std::string percentEncode(std::string_view utf8);
std::string camerasLine(const CameraBook& book);
// " camera-name=NAME" for the end of the status line.
std::string cameraNameField(const CameraBook& book, const CameraKey& camera);
// The preset of `entry` named `name`, matched exactly but case-insensitively; 0 when none.
int presetNamed(const CameraEntry* entry, const QString& name);

// What the remote commands read of the names and the panel, at the moment a command runs.
struct RemoteNames {
  std::function<CameraNames&()> names;  // read the first time it is called
  std::function<CameraKey()> selected;  // the camera the port and address lists show
  std::function<bool()> sendsPresets;   // Pelco: B01 and SL frame no preset
};
