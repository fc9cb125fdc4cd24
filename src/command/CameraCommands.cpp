#include "command/CameraCommands.h"

#include "command/Protocol.h"
#include "convert/StrToInt.h"

namespace {

// A frame byte takes the low eight bits of the box's value, so "-1" becomes 0xFF.
std::uint8_t lowByte(int value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

void CameraCommands::SendCommand() {
  const auto frame = completeFrame(record_, panel_.protocolIndex(), panel_.addressIndex());
  if (!frame.empty()) {
    sink_.write(frame);
  }
}

void CameraCommands::setPayload(const Payload& payload) {
  record_.Frame[2] = payload.command1;
  record_.Frame[3] = payload.command2;
  record_.Frame[4] = payload.data1;
  record_.Frame[5] = payload.data2;
}

void CameraCommands::sendLens(LensCommand command) {
  const LensCommandRow& row = lensCommandRow(command);
  switch (static_cast<Protocol>(panel_.protocolIndex())) {
    case Protocol::PelcoD:
      if (!row.pelcoD) {
        return;
      }
      setPayload(*row.pelcoD);
      break;
    case Protocol::PelcoP:
      setPayload(*row.pelcoP);
      break;
    default:
      switch (row.unframed) {
        case UnframedRule::SetPayload:
          setPayload(*row.pelcoD);
          break;
        case UnframedRule::ClearData:
          record_.Frame[4] = 0;
          record_.Frame[5] = 0;
          break;
        case UnframedRule::LeaveRecord:
          return;
      }
      break;
  }
  SendCommand();
}

void CameraCommands::SendPreset(PresetAction action) {
  const std::uint8_t number = lowByte(StrToInt(panel_.presetText()));
  setPayload(presetPayload(action, number));
  SendCommand();
}

void CameraCommands::CallPreset(std::uint8_t number) {
  setPayload(presetPayload(PresetAction::Call, number));
  SendCommand();
}

void CameraCommands::SendAuto() {
  setPayload(presetPayload(PresetAction::Clear, kAutoPresetNumber));
  SendCommand();
}

void CameraCommands::Press(Direction direction) {
  record_.HeldDirection = static_cast<std::uint8_t>(direction);
  owner_ = HoldOwner::Mouse;
}

void CameraCommands::PressStick(Direction direction, AxisSpeeds speeds) {
  const DirectionRow* row = directionRow(direction);
  if (row == nullptr) {
    return;
  }
  record_.HeldDirection = static_cast<std::uint8_t>(direction);
  owner_ = HoldOwner::Stick;
  stickSpeeds_ = speeds;
  sendMove(*row, speeds);
}

void CameraCommands::sendMove(const DirectionRow& row, AxisSpeeds speeds) {
  // An axis the direction does not move on carries zero, whatever speed it was given.
  setPayload(Payload{0x00, row.bits, row.pans ? speeds.pan : std::uint8_t{0},
                     row.tilts ? speeds.tilt : std::uint8_t{0}});
  SendCommand();
}

void CameraCommands::Release() {
  record_.HeldDirection = 0;
  Sendstop();
}

void CameraCommands::Timer2Timer() {
  const DirectionRow* row = directionRow(HeldDirection());
  if (row == nullptr) {
    return;
  }
  if (owner_ == HoldOwner::Stick) {
    sendMove(*row, stickSpeeds_);
    return;
  }
  std::uint8_t pan = 0;
  std::uint8_t tilt = 0;
  try {
    // A diagonal reads the box once for each axis, as an operator typing mid-hold expects
    // both to follow the box.
    if (row->pans) {
      pan = lowByte(StrToInt(panel_.speedText()));
    }
    if (row->tilts) {
      tilt = lowByte(StrToInt(panel_.speedText()));
    }
  } catch (const EConvertError&) {
    Release();
    throw;
  }
  sendMove(*row, AxisSpeeds{pan, tilt});
}
