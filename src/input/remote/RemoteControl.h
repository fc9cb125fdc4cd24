#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "command/CameraMotion.h"
#include "command/PanelInputs.h"
#include "input/remote/RemoteNames.h"
#include "input/remote/RemoteServer.h"
#include "input/remote/RemoteSettings.h"

class TokenCheck;

// What the status line and the login gate read from the panel, at the moment a command runs.
struct RemoteStatus {
  std::function<bool()> loggedIn;     // the panel is past its login
  std::function<std::string()> port;  // the port frames go to ("COM1")
  std::function<bool()> linkUp;       // that port takes frames now
  std::function<bool()> owesStop;     // the line still holds a stop for a camera (may be empty)
  std::function<int()> baudRate;      // the line's rate (may be empty: not told)
};

// Remote control of one panel: the loopback server and the commands of its clients. Each
// client is a source of its own (MoveSource{MoveInput::Remote, its id}) that starts and ends its
// moves through the owner of motion.
//
// - Before the login only `status` is answered; every other command gets `error locked`.
// - `move DIR [SPEED]` drives at once at SPEED on the axes the direction moves (the speed box's
//   value when absent); the same move again from the client that holds it only keeps its
//   lease, and the 300 ms repeat goes on. `zoom`/`focus` are held the same way.
// - Each client has its own lease: its `move`, `zoom` and `focus` lines keep it, refused ones
//   included, and no other client's lines do. When a client has sent none for the lease, or
//   closes or breaks its connection, or sends a line that is not a command, its own holds end
//   (the owner sends the frame of what others still hold, or the stop) and it is no longer
//   refused. `stop` and `lens stop` end the move or lens from any client; `release` and
//   `lens release` end only the client's own (a key let go), and its refusal with it.
// - The answers say what the owner did: `error overtaken` (another source took the hold over),
//   `error capped` (the cap ended this client's hold), `error link down` (the frame could not
//   be written; its stop is owed).
// - `protocol NAME` and `baud N` change the panel's lists as the operator does (what moved
//   stops first, at the old settings); `error held` while another source holds a move or lens.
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
  // The names `status`, `cameras` and the named preset commands use; without them a name is
  // unknown and `cameras` lists none.
  void setNames(RemoteNames names);
  RemoteServer& server() { return *server_; }

 private:
  // What one client last started, and the lease that ends it.
  struct ClientHolds {
    QTimer lease;
    Direction direction = Direction::None;
    AxisSpeeds speeds;
    std::optional<LensCommand> lens;
  };

  std::string run(RemoteClientId client, const RemoteCommand& command) override;
  void ended(RemoteClientId client) override;

  std::string move(RemoteClientId client, const RemoteCommand& command);
  std::string lens(RemoteClientId client, LensCommand command);
  std::string stopMove(RemoteClientId client);
  std::string stopLens(RemoteClientId client);
  std::string releaseMove(RemoteClientId client);
  std::string releaseLens(RemoteClientId client);
  // `protocol NAME` and `baud N`, through the panel's lists.
  std::string lineSetting(RemoteClientId client, const RemoteCommand& command);
  std::string status() const;
  // The answer to a hold the client already has: nothing is sent.
  std::string refreshed() const;

  static MoveSource sourceOf(RemoteClientId client);
  // The client's holds, made with a fresh lease the first time; its lease is started again.
  ClientHolds& keepLease(RemoteClientId client);
  // Its own holds end, and its refusals with them; what others hold goes on.
  void endHolds(RemoteClientId client);
  // In RemoteNames.cpp, beside the wire format of names.
  std::string preset(const RemoteCommand& command);
  std::string cameras();
  std::string nameField() const;

  CameraMotion& motion_;
  const PanelInputs& panel_;
  PanelChoices& choices_;
  RemoteStatus status_;
  std::chrono::milliseconds lease_ = RemoteOptions::kDefaultLease;
  RemoteNames names_;

  std::map<RemoteClientId, std::unique_ptr<ClientHolds>> clients_;

  std::unique_ptr<TokenCheck> tokens_;
  std::unique_ptr<RemoteServer> server_;
};

// The remote answer line for what the owner of motion did.
std::string remoteAnswer(MoveOutcome outcome);
