#include "input/remote/RemoteControl.h"

#include <QPointer>
#include <array>
#include <exception>
#include <utility>
#include <vector>

#include "command/CameraLists.h"
#include "convert/Exception.h"
#include "convert/StrToInt.h"
#include "input/remote/RemotePosition.h"
#include "platform/Application.h"
#include "platform/TokenCheck.h"

namespace {

// Only what changes nothing: a client may see that the panel waits for its login.
bool answersBeforeLogin(RemoteVerb verb) {
  return verb == RemoteVerb::Status;
}

}  // namespace

RemoteControl::RemoteControl(CameraMotion& motion, const PanelInputs& panel, PanelChoices& choices,
                             RemoteStatus status, QObject* parent)
    : QObject(parent),
      motion_(motion),
      panel_(panel),
      choices_(choices),
      status_(std::move(status)) {}

RemoteControl::~RemoteControl() {
  // The server goes first, so its clients' ends come here while the owner is still there.
  server_.reset();
  tokens_.reset();
}

bool RemoteControl::start(const RemoteOptions& options, QString* error) {
  // Plain text without encryption: never on an address another machine can reach.
  if (!options.address.isLoopback()) {
    if (error != nullptr) {
      *error = QStringLiteral("%1 is not a loopback address").arg(options.address.toString());
    }
    return false;
  }
  lease_ = options.lease;
  tokens_ = std::make_unique<TokenCheck>(options.tokenHash);
  server_ = std::make_unique<RemoteServer>(static_cast<RemoteHandler&>(*this), *tokens_);
  return server_->listen(options.address, options.port, error);
}

std::uint16_t RemoteControl::serverPort() const {
  return server_ ? server_->serverPort() : 0;
}

MoveSource RemoteControl::sourceOf(RemoteClientId client) {
  // The server numbers its connections from 1; four billion of them wrap to a number long free.
  return MoveSource{MoveInput::Remote, static_cast<std::uint32_t>(client)};
}

RemoteControl::ClientHolds& RemoteControl::keepLease(RemoteClientId client) {
  auto& holds = clients_[client];
  if (!holds) {
    holds = std::make_unique<ClientHolds>();
    holds->lease.setSingleShot(true);
    // A coarse timer may fire 5 % early: the lease is a promise to the client too.
    holds->lease.setTimerType(Qt::PreciseTimer);
    holds->lease.setInterval(lease_);
    connect(&holds->lease, &QTimer::timeout, this,
            [this, client] { application::guard([this, client] { endHolds(client); }); });
  }
  holds->lease.start();
  return *holds;
}

void RemoteControl::endHolds(RemoteClientId client) {
  const auto it = clients_.find(client);
  if (it != clients_.end()) {
    it->second->lease.stop();
    it->second->direction = Direction::None;
    it->second->lens.reset();
  }
  // The owner knows what the client still holds, and which camera moved.
  motion_.EndInput(sourceOf(client));
}

void RemoteControl::ended(RemoteClientId client) {
  application::guard([this, client] { endHolds(client); });
  clients_.erase(client);
}

std::string RemoteControl::run(RemoteClientId client, const RemoteCommand& command) {
  try {
    if (!panel_.loggedIn() && !answersBeforeLogin(command.verb)) {
      return "error locked";
    }
    switch (command.verb) {
      case RemoteVerb::Move:
        return move(client, command);
      case RemoteVerb::Stop:
        return stopMove(client);
      case RemoteVerb::Lens:
        return lens(client, command.lens);
      case RemoteVerb::LensStop:
        return stopLens(client);
      case RemoteVerb::Release:
        return releaseMove(client);
      case RemoteVerb::LensRelease:
        return releaseLens(client);
      case RemoteVerb::Preset:
        return named_.preset(sourceOf(client), command);
      case RemoteVerb::Cameras:
        return named_.cameras();
      case RemoteVerb::Auto:
        return remoteAnswer(motion_.SendAuto());
      case RemoteVerb::Camera:
        return chooseCamera(client, command.number);
      case RemoteVerb::Protocol:
      case RemoteVerb::Baud:
        return lineSetting(client, command);
      case RemoteVerb::Status:
        return status();
      case RemoteVerb::GoTo:
        return goTo(client, command);
      case RemoteVerb::Position:
        // Only when the panel has no watch: runLater answers it otherwise.
        return "error position off";
      case RemoteVerb::Auth:
        break;
    }
    return "error unknown command";
  } catch (const std::exception& e) {
    // A command that failed must not leave its client's move running behind the answer.
    ended(client);
    return std::string("error ") + e.what();
  } catch (...) {
    ended(client);
    return "error unknown failure";
  }
}

bool RemoteControl::runLater(RemoteClientId /*client*/, const RemoteCommand& command,
                             const std::function<void(const std::string&)>& reply) {
  const bool saves = command.verb == RemoteVerb::Preset && command.preset == PresetAction::Set;
  if ((command.verb != RemoteVerb::Position && !saves) || !panel_.loggedIn() || !positions_.ask) {
    return false;
  }
  const CameraKey camera = selected();
  // The watch may answer after this control is gone: the answer then goes nowhere.
  QPointer<RemoteControl> self(this);
  if (saves) {
    const QString name =
        QString::fromUtf8(command.name.data(), static_cast<qsizetype>(command.name.size()));
    // No name keeps the one it has; a refused name is answered by run(), as for any preset.
    if (!positions_.savePreset || (!name.isEmpty() && nameProblem(name).has_value())) {
      return false;
    }
    return positions_.savePreset(camera, command.number, name,
                                 [self, reply](const std::string& answer) {
                                   if (self) {
                                     reply(answer);
                                   }
                                 });
  }
  if (positions_.view(camera).state == PositionState::Off) {
    reply("error position off");
    return true;
  }
  positions_.ask(camera, [self, reply, camera](bool answered) {
    if (!self) {
      return;
    }
    reply(answered ? "ok" + self->positionFieldsOf(camera) : std::string("error no answer"));
  });
  return true;
}

CameraKey RemoteControl::selected() const {
  return named_.selected();
}

std::string RemoteControl::positionFieldsOf(const CameraKey& camera) const {
  const PositionView view = positions_.view ? positions_.view(camera) : PositionView{};
  return positionFields(view, std::chrono::steady_clock::now());
}

std::string RemoteControl::goTo(RemoteClientId client, const RemoteCommand& command) {
  if (!positions_.goTo) {
    return "error position off";
  }
  // The camera's own facts turn the operator's units into its raw values.
  const PositionSetup setup = positions_.view(selected()).setup;
  std::vector<AxisGoal> goals{{PositionAxis::Pan, panRaw(command.pan, setup)},
                              {PositionAxis::Tilt, tiltRaw(command.tilt, setup)}};
  if (command.hasZoom) {
    goals.push_back({PositionAxis::Zoom, zoomRaw(command.zoom)});
  }
  // No lease: the arrival check bounds it (30 s at most), and the client's end ends it.
  return remoteAnswer(positions_.goTo(sourceOf(client), goals));
}

bool RemoteControl::heldByAnother(RemoteClientId client) const {
  const MoveSource source = sourceOf(client);
  const auto lens = motion_.lensOwner();
  return (motion_.IsHolding() && motion_.holdOwner() != source) || (lens && *lens != source);
}

std::string RemoteControl::chooseCamera(RemoteClientId client, int number) {
  // Another source's held move or lens is never redirected to another camera, nor ended from
  // here: that source lets go first. The client's own hold ends with its stop, as in the list.
  if (heldByAnother(client)) {
    return "error held";
  }
  choices_.chooseAddress(number - 1);
  return "ok";
}

std::string RemoteControl::lineSetting(RemoteClientId client, const RemoteCommand& command) {
  // A change would stop another source's move under its feet: only the holder, or nobody held.
  if (heldByAnother(client)) {
    return "error held";
  }
  if (command.verb == RemoteVerb::Protocol) {
    choices_.chooseProtocol(command.number);
  } else {
    choices_.chooseBaudRate(command.number);
  }
  return "ok";
}

std::string RemoteControl::refreshed() const {
  // The hold goes on at the ticks; a client is told when they cannot reach the camera.
  return status_.linkUp() ? "ok" : "error link down";
}

std::string RemoteControl::move(RemoteClientId client, const RemoteCommand& command) {
  const DirectionRow* row = command.move;
  if (row == nullptr) {
    return "error unknown direction";
  }
  std::uint8_t speed = command.speed;
  if (!command.hasSpeed) {
    try {
      // The box's low eight bits, as the buttons send it.
      speed = static_cast<std::uint8_t>(StrToInt(panel_.speedText()) & 0xFF);
    } catch (const EConvertError&) {
      ended(client);
      return "error the speed box holds no integer";
    }
  }
  const AxisSpeeds speeds{row->pans ? speed : std::uint8_t{0},
                          row->tilts ? speed : std::uint8_t{0}};
  // Refused or not, the line keeps the lease: a client refused for as long as it refreshes
  // never takes the move back from the source that overtook it, nor from the cap.
  ClientHolds& holds = keepLease(client);
  const MoveSource source = sourceOf(client);
  if (motion_.HoldsMove(source) && holds.direction == command.direction &&
      motion_.HeldDirection() == command.direction && holds.speeds == speeds) {
    return refreshed();
  }
  const MoveOutcome outcome = motion_.Drive(source, *row, speeds);
  holds.direction = motion_.HoldsMove(source) ? command.direction : Direction::None;
  holds.speeds = speeds;
  return remoteAnswer(outcome);
}

std::string RemoteControl::lens(RemoteClientId client, LensCommand command) {
  ClientHolds& holds = keepLease(client);
  const MoveSource source = sourceOf(client);
  if (motion_.HoldsLens(source) && holds.lens == command) {
    return refreshed();
  }
  const MoveOutcome outcome = motion_.StartLens(source, command);
  holds.lens = motion_.HoldsLens(source) ? std::optional(command) : std::nullopt;
  return remoteAnswer(outcome);
}

std::string RemoteControl::stopMove(RemoteClientId client) {
  // Whoever holds the move: a stop is the one command every client may end anything with.
  const MoveOutcome outcome = motion_.StopMove(sourceOf(client));
  if (const auto it = clients_.find(client); it != clients_.end()) {
    it->second->direction = Direction::None;
  }
  return remoteAnswer(outcome);
}

std::string RemoteControl::stopLens(RemoteClientId client) {
  const MoveOutcome outcome = motion_.StopLens(sourceOf(client));
  if (const auto it = clients_.find(client); it != clients_.end()) {
    it->second->lens.reset();
  }
  return remoteAnswer(outcome);
}

std::string RemoteControl::releaseMove(RemoteClientId client) {
  // Only the client's own move ends: a move another source took over goes on, and the client
  // may start again. Nothing of its own held: nothing is sent, and the answer is `ok`.
  const MoveOutcome outcome = motion_.Release(sourceOf(client));
  if (const auto it = clients_.find(client); it != clients_.end()) {
    it->second->direction = Direction::None;
  }
  return remoteAnswer(outcome);
}

std::string RemoteControl::releaseLens(RemoteClientId client) {
  const MoveOutcome outcome = motion_.EndLens(sourceOf(client));
  if (const auto it = clients_.find(client); it != clients_.end()) {
    it->second->lens.reset();
  }
  return remoteAnswer(outcome);
}

std::string RemoteControl::status() const {
  const bool up = status_.linkUp();
  return std::string("ok camera=") + std::to_string(panel_.addressIndex() + 1) +
         " protocol=" + std::string(protocolName(panel_.protocolIndex())) +
         " port=" + status_.port() +
         " baud=" + (status_.baudRate ? std::to_string(status_.baudRate()) : std::string()) +
         " link=" + (up ? "up" : "down") + " logged-in=" + (panel_.loggedIn() ? "yes" : "no") +
         " moving=" +
         (motion_.moving() || (status_.owesStop && status_.owesStop()) ? "yes" : "no") +
         named_.nameField() + positionFieldsOf(selected()) +
         " goto=" + (positions_.goToState ? positions_.goToState() : std::string("none"));
}
