#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "command/CameraMotion.h"
#include "command/PanelInputs.h"
#include "input/RemoteServer.h"
#include "input/RemoteSettings.h"

class TokenCheck;

// What the status line and the login gate read from the panel, at the moment a command runs.
struct RemoteStatus {
  std::function<bool()> loggedIn;     // the panel is past its login
  std::function<std::string()> port;  // the port frames go to ("COM1")
  std::function<bool()> linkUp;       // that port takes frames now
};

// Remote control of one panel: the loopback server and the commands of its clients, which start
// and end their moves through the owner of motion as MoveInput::Remote.
//
// - Nothing acts before the login: every command is then answered `error locked`.
// - `move DIR [SPEED]` drives at once at SPEED on the axes the direction moves (the speed box's
//   value when absent); the same move again from the client that holds it only extends its
//   lease, and the 300 ms repeat goes on. `zoom`/`focus` are held the same way.
// - A remote hold ends with one stop, to the camera that moved, when its client has not
//   refreshed it for the lease, closes or breaks its connection, or sends a line that is not a
//   command; `stop` and `lens stop` end it from any client. Whoever last started a move owns it,
//   so a client that was overtaken (by another client, the mouse or the stick) ends nothing.
class RemoteControl : public QObject, private RemoteHandler {
 public:
  RemoteControl(CameraMotion& motion, const PanelInputs& panel, PanelChoices& choices,
                RemoteStatus status, QObject* parent = nullptr);
  ~RemoteControl() override;
  RemoteControl(const RemoteControl&) = delete;
  RemoteControl& operator=(const RemoteControl&) = delete;

  // Listens as `options` say (the caller has checked options.listens()). False, with the reason
  // in `error`, when the socket cannot be had.
  bool start(const RemoteOptions& options, QString* error = nullptr);
  std::uint16_t serverPort() const;
  RemoteServer& server() { return *server_; }

 private:
  std::string run(RemoteClientId client, const RemoteCommand& command) override;
  void ended(RemoteClientId client) override;

  std::string move(RemoteClientId client, const RemoteCommand& command);
  std::string lens(RemoteClientId client, LensCommand command);
  std::string status() const;
  void take(RemoteClientId client);
  void endHolds();
  bool holdsMove() const;
  static MoveSource sourceOf(RemoteClientId client);

  CameraMotion& motion_;
  const PanelInputs& panel_;
  PanelChoices& choices_;
  RemoteStatus status_;

  // The client whose move or zoom/focus the remote input holds, and what it holds.
  std::optional<RemoteClientId> holder_;
  Direction direction_ = Direction::None;
  AxisSpeeds speeds_;
  std::optional<LensCommand> lens_;
  QTimer lease_;

  std::unique_ptr<TokenCheck> tokens_;
  std::unique_ptr<RemoteServer> server_;
};
