#include "input/RemoteControl.h"

#include <array>
#include <exception>
#include <utility>

#include "convert/Exception.h"
#include "convert/StrToInt.h"
#include "platform/Application.h"
#include "platform/TokenCheck.h"

namespace {

// The protocol list's captions, by index.
constexpr std::array<const char*, 4> kProtocolNames{"Pelco-D", "Pelco-P", "B01", "SL"};

const char* protocolName(int index) {
  return index >= 0 && index < static_cast<int>(kProtocolNames.size())
             ? kProtocolNames[static_cast<std::size_t>(index)]
             : "none";
}

}  // namespace

RemoteControl::RemoteControl(CameraMotion& motion, const PanelInputs& panel, PanelChoices& choices,
                             RemoteStatus status, QObject* parent)
    : QObject(parent),
      motion_(motion),
      panel_(panel),
      choices_(choices),
      status_(std::move(status)) {
  lease_.setSingleShot(true);
  // A coarse timer may fire 5 % early: the lease is a promise to the client too.
  lease_.setTimerType(Qt::PreciseTimer);
  lease_.setInterval(RemoteOptions::kDefaultLease);
  connect(&lease_, &QTimer::timeout, this, [this] { application::guard([this] { endHolds(); }); });
}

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
  lease_.setInterval(options.lease);
  tokens_ = std::make_unique<TokenCheck>(options.tokenHash);
  server_ = std::make_unique<RemoteServer>(static_cast<RemoteHandler&>(*this), *tokens_);
  return server_->listen(options.address, options.port, error);
}

std::uint16_t RemoteControl::serverPort() const {
  return server_ ? server_->serverPort() : 0;
}

MoveSource RemoteControl::sourceOf(RemoteClientId /*client*/) {
  // One lease covers the remote holds, so the clients share one source for now.
  return MoveSource{MoveInput::Remote};
}

bool RemoteControl::holdsMove() const {
  return motion_.HoldsMove(sourceOf(holder_.value_or(0)));
}

void RemoteControl::take(RemoteClientId client) {
  holder_ = client;
  lease_.start();
}

void RemoteControl::endHolds() {
  lease_.stop();
  const std::optional<RemoteClientId> holder = std::exchange(holder_, std::nullopt);
  lens_.reset();
  direction_ = Direction::None;
  // The owner knows whether the client still holds anything, and which camera moved.
  if (holder) {
    motion_.EndInput(sourceOf(*holder));
  }
}

void RemoteControl::ended(RemoteClientId client) {
  if (holder_ == client) {
    application::guard([this] { endHolds(); });
  }
}

std::string RemoteControl::run(RemoteClientId client, const RemoteCommand& command) {
  try {
    if (!status_.loggedIn()) {
      return "error locked";
    }
    switch (command.verb) {
      case RemoteVerb::Move:
        return move(client, command);
      case RemoteVerb::Stop:
        motion_.StopMove(sourceOf(client));
        if (!lens_) {
          lease_.stop();
          holder_.reset();
        }
        direction_ = Direction::None;
        return "ok";
      case RemoteVerb::Lens:
        return lens(client, command.lens);
      case RemoteVerb::LensStop:
        motion_.StopLens(sourceOf(client));
        lens_.reset();
        if (!holdsMove()) {
          lease_.stop();
          holder_.reset();
        }
        return "ok";
      case RemoteVerb::Preset:
        motion_.SendPreset(command.preset, static_cast<std::uint8_t>(command.number));
        return "ok";
      case RemoteVerb::Auto:
        motion_.SendAuto();
        return "ok";
      case RemoteVerb::Camera:
        choices_.chooseAddress(command.number - 1);
        return "ok";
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
  if (holder_ == client && holdsMove() && motion_.HeldDirection() == command.direction &&
      direction_ == command.direction && speeds_ == speeds) {
    // A refresh: the repeat goes on, nothing more is sent.
    lease_.start();
    return "ok";
  }
  motion_.Drive(sourceOf(client), command.direction, speeds);
  if (!holdsMove()) {
    return "error the move was refused";
  }
  direction_ = command.direction;
  speeds_ = speeds;
  take(client);
  return "ok";
}

std::string RemoteControl::lens(RemoteClientId client, LensCommand command) {
  if (holder_ == client && lens_ == command && motion_.HoldsLens(sourceOf(client))) {
    lease_.start();
    return "ok";
  }
  motion_.StartLens(sourceOf(client), command);
  lens_ = command;
  take(client);
  return "ok";
}

std::string RemoteControl::status() const {
  const bool up = status_.linkUp();
  return std::string("ok camera=") + std::to_string(panel_.addressIndex() + 1) +
         " protocol=" + protocolName(panel_.protocolIndex()) + " port=" + status_.port() +
         " link=" + (up ? "up" : "down") + " logged-in=" + (status_.loggedIn() ? "yes" : "no") +
         " moving=" + (motion_.moving() ? "yes" : "no");
}
