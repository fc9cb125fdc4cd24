#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "command/CameraMotion.h"
#include "input/remote/RemoteCommand.h"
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

// The remote commands that name presets, the cameras line and the status line's name: handed
// the owner of motion, which sends the preset frames, and the names. Without names a name is
// unknown and `cameras` lists none.
class RemoteNameCommands {
 public:
  explicit RemoteNameCommands(CameraMotion& motion) : motion_(motion) {}
  void setNames(RemoteNames names) { names_ = std::move(names); }

  // `source` is the client's: a preset kept as a position is its go-to.
  std::string preset(MoveSource source, const RemoteCommand& command);
  std::string cameras();
  std::string nameField() const;
  // The camera the lists show now (COM1.1 without names).
  CameraKey selected() const { return names_.selected ? names_.selected() : CameraKey{}; }

 private:
  MoveOutcome sendPreset(MoveSource source, PresetAction action, int number);
  CameraMotion& motion_;
  RemoteNames names_;
};
