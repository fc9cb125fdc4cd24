/*
 * Turns panel operations into camera frames. Each operation writes payload bytes 2..5 of the
 * shared command record through setPayload. SendCommandTo then has completeFrame build a frame
 * from that record for a target's protocol and address, and writes it to the sink.
 */
#include "command/CameraCommands.h"

#include "command/Protocol.h"
#include "convert/StrToInt.h"

namespace {

// A frame byte takes the low eight bits of the box's value, so "-1" becomes 0xFF.
std::uint8_t lowByte(int value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

bool CameraCommands::SendCommandTo(const CameraTarget& target) {
  // An empty frame counts as not written, and nothing reaches the sink.
  const auto frame = completeFrame(record_, target.protocol, target.address);
  return !frame.empty() && sink_.write(frame);
}

void CameraCommands::setPayload(const Payload& payload) {
  record_.Frame[2] = payload.command1;
  record_.Frame[3] = payload.command2;
  record_.Frame[4] = payload.data1;
  record_.Frame[5] = payload.data2;
}

bool CameraCommands::SendLensTo(LensCommand command, const CameraTarget& target) {
  const LensCommandRow& row = lensCommandRow(command);
  switch (static_cast<Protocol>(target.protocol)) {
    case Protocol::PelcoD:
      // Under Pelco-D, a row without a Pelco-D payload sends nothing and leaves the record as it
      // was.
      if (!row.pelcoD) {
        return false;
      }
      setPayload(*row.pelcoD);
      break;
    case Protocol::PelcoP:
      setPayload(*row.pelcoP);
      break;
    default:
      // Other protocols follow the row's unframed rule. It either sets the Pelco-D payload, or
      // zeroes only bytes 4 and 5 so bytes 2 and 3 keep their last values, or sends nothing.
      switch (row.unframed) {
        case UnframedRule::SetPayload:
          setPayload(*row.pelcoD);
          break;
        case UnframedRule::ClearData:
          record_.Frame[4] = 0;
          record_.Frame[5] = 0;
          break;
        case UnframedRule::LeaveRecord:
          return false;
      }
      break;
  }
  return SendCommandTo(target);
}

std::uint8_t CameraCommands::presetNumber() const {
  // StrToInt runs before any payload is set, so a box without an integer throws here and changes
  // nothing; "257" gives 1.
  return lowByte(StrToInt(panel_.presetText()));
}

std::uint8_t CameraCommands::speedNumber() const {
  return lowByte(StrToInt(panel_.speedText()));
}

void CameraCommands::SendPreset(PresetAction action) {
  SendPreset(action, presetNumber());
}

void CameraCommands::SendPreset(PresetAction action, std::uint8_t number) {
  setPayload(presetPayload(action, number));
  // Whether the frame was written is not reported.
  SendCommand();
}

void CameraCommands::SendAuto() {
  setPayload(presetPayload(PresetAction::Clear, kAutoPresetNumber));
  SendCommand();
}

bool CameraCommands::SendMove(Direction direction, AxisSpeeds speeds, const CameraTarget& target) {
  const DirectionRow* row = directionRow(direction);
  if (row == nullptr) {
    return false;
  }
  // An axis the row does not move on carries zero: a pan-only row with speeds {0x20, 0x10} sends
  // 0x20 and 0x00.
  setPayload(Payload{0x00, row->bits, row->pans ? speeds.pan : std::uint8_t{0},
                     row->tilts ? speeds.tilt : std::uint8_t{0}});
  return SendCommandTo(target);
}

bool CameraCommands::SendMoveWithLens(Direction direction, AxisSpeeds speeds, LensCommand lens,
                                      const CameraTarget& target) {
  const DirectionRow* row = directionRow(direction);
  const LensCommandRow& lensRow = lensCommandRow(lens);
  const std::optional<Payload>& bits =
      static_cast<Protocol>(target.protocol) == Protocol::PelcoP ? lensRow.pelcoP : lensRow.pelcoD;
  // An unknown direction, or a lens without bytes for this protocol, falls back to the plain move,
  // which returns false for an unknown direction.
  if (row == nullptr || !bits) {
    return SendMove(direction, speeds, target);
  }
  setPayload(Payload{bits->command1, static_cast<std::uint8_t>(bits->command2 | row->bits),
                     row->pans ? speeds.pan : std::uint8_t{0},
                     row->tilts ? speeds.tilt : std::uint8_t{0}});
  return SendCommandTo(target);
}

bool CameraCommands::SendGoTo(AxisGoal goal, const CameraTarget& target) {
  const auto protocol = static_cast<Protocol>(target.protocol);
  if (protocol != Protocol::PelcoD && protocol != Protocol::PelcoP) {
    return false;
  }
  // The goal goes high byte first: raw 0x2328 sends 0x23 in byte 4 and 0x28 in byte 5.
  setPayload(Payload{0x00, positionCodes(goal.axis).goTo, static_cast<std::uint8_t>(goal.raw >> 8),
                     static_cast<std::uint8_t>(goal.raw & 0xFF)});
  return SendCommandTo(target);
}

bool CameraCommands::SendStopTo(const CameraTarget& target) {
  // The stop follows the lens table's per-protocol rules.
  return SendLensTo(LensCommand::Stop, target);
}
