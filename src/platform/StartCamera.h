#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/CameraNames.h"

class Settings;

// Where the panel starts: the [panel] group of kelvarin.conf and the small state file that
// keeps the camera the last run ended on (the panel never writes kelvarin.conf).
//
//   [panel]
//   StartCamera=COM1.3    chosen after the login, as the Cameras window chooses it
//   RememberCamera=yes    the camera the last run ended on instead, once there is one
struct PanelOptions {
  std::optional<CameraKey> startCamera;  // absent: the designed start
  bool rememberCamera = false;
};
struct PanelOptionsRead {
  PanelOptions options;
  QStringList problems;  // one sentence per value refused; the default is used
};
PanelOptionsRead readPanelOptions(const Settings& settings);

// $XDG_STATE_HOME/kelvarin/last-camera (default ~/.local/state/kelvarin/last-camera).
QString lastCameraFile();
// The camera the file names ("COM1.3"); nothing when it is missing or holds anything else.
std::optional<CameraKey> readLastCamera(const QString& path);
// Writes the file whole, through a temporary file renamed over it; why not, when it failed.
std::optional<QString> writeLastCamera(const QString& path, const CameraKey& camera);
