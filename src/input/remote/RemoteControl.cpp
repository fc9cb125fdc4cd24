#include "input/remote/RemoteControl.h"

#include <array>
#include <exception>
#include <utility>

#include "command/CameraLists.h"
#include "convert/Exception.h"
#include "convert/StrToInt.h"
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
    if (!status_.loggedIn() && !answersBeforeLogin(command.verb)) {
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
        return preset(command);
      case RemoteVerb::Cameras:
        return cameras();
      case RemoteVerb::Auto:
        return remoteAnswer(motion_.SendAuto());
      case RemoteVerb::Camera:
        choices_.chooseAddress(command.number - 1);
        return "ok";
      case RemoteVerb::Protocol:
      case RemoteVerb::Baud:
        return lineSetting(client, command);
      case RemoteVerb::Status:
        return status();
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

std::string RemoteControl::lineSetting(RemoteClientId client, const RemoteCommand& command) {
  // A change would stop another source's move under its feet: only the holder, or nobody held.
  const MoveSource source = sourceOf(client);
  const auto lens = motion_.lensOwner();
  if ((motion_.IsHolding() && motion_.holdOwner() != source) || (lens && *lens != source)) {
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
  const DirectionRow* row = directionRow(command.direction);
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
  const MoveOutcome outcome = motion_.Drive(source, command.direction, speeds);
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
         " link=" + (up ? "up" : "down") + " logged-in=" + (status_.loggedIn() ? "yes" : "no") +
         " moving=" +
         (motion_.moving() || (status_.owesStop && status_.owesStop()) ? "yes" : "no") +
         nameField();
}

std::string remoteAnswer(MoveOutcome outcome) {
  switch (outcome) {
    case MoveOutcome::Sent:
    case MoveOutcome::Held:
      return "ok";
    case MoveOutcome::Overtaken:
      return "error overtaken";
    case MoveOutcome::Capped:
      return "error capped";
    case MoveOutcome::LinkDown:
      return "error link down";
  }
  return "error unknown failure";
}
