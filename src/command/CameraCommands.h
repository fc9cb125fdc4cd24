#pragma once

#include <cstdint>

#include "command/CameraPosition.h"
#include "command/CommandRecord.h"
#include "command/CommandSet.h"
#include "command/PanelInputs.h"

// A move's speed on each axis, as sent in bytes 4 (pan) and 5 (tilt).
struct AxisSpeeds {
  std::uint8_t pan = 0;
  std::uint8_t tilt = 0;
  friend bool operator==(const AxisSpeeds&, const AxisSpeeds&) = default;
};

// The camera a frame goes to: the protocol-list and address-list entries.
struct CameraTarget {
  int protocol = 0;
  int address = 0;
  friend bool operator==(const CameraTarget&, const CameraTarget&) = default;
};

// The camera operations of the panel: each fills payload bytes 2..5 of the record and sends one
// frame, for the protocol and address selected now unless a target is given. Holding moves and
// their stops is CameraMotion's; the operations here only make and send frames.
class CameraCommands {
 public:
  CameraCommands(const PanelInputs& panel, FrameSink& sink, TCommandRecord& record = CommandRecord)
      : panel_(panel), sink_(sink), record_(record) {}

  // Completes the frame for the protocol and address selected now (or `target`) and writes it;
  // true when it was written.
  bool SendCommand() { return SendCommandTo(selected()); }
  bool SendCommandTo(const CameraTarget& target);

  void Sendtele() { sendLens(LensCommand::Tele); }
  void Sendwide() { sendLens(LensCommand::Wide); }
  void Sendfar() { sendLens(LensCommand::Far); }
  void Sendnear() { sendLens(LensCommand::Near); }
  void Sendopen() { sendLens(LensCommand::Open); }
  void Sendclose() { sendLens(LensCommand::Close); }
  void Sendstop() { sendLens(LensCommand::Stop); }

  // Set, call and clear the preset whose number is in the preset box. The number is converted
  // first, so a box that holds no integer raises EConvertError and changes nothing.
  void SendPreset(PresetAction action);
  // Calls a preset whose number the caller gives (a controller's face buttons): the frame the
  // call button sends with that number in the box.
  void CallPreset(std::uint8_t number) { SendPreset(PresetAction::Call, number); }
  void SendPreset(PresetAction action, std::uint8_t number);
  void SendAuto();
  // The preset box's number as a frame byte; EConvertError when the box holds no integer.
  std::uint8_t presetNumber() const;
  // The speed box's value as a frame byte; EConvertError when it holds no integer.
  std::uint8_t speedNumber() const;

  // A move in `direction` at `speeds` (an axis the direction does not move on carries zero),
  // and the stop, each to `target`. True when the frame was written to the line.
  bool SendMove(Direction direction, AxisSpeeds speeds, const CameraTarget& target);
  bool SendStopTo(const CameraTarget& target);
  // A move and a zoom or focus held at once, in one frame: the lens bytes with the direction's
  // bits added to byte 3, and the move's speeds.
  bool SendMoveWithLens(Direction direction, AxisSpeeds speeds, LensCommand lens,
                        const CameraTarget& target);
  // An absolute move of one axis (`00 4B|4D|4F msb lsb`) to `target`, in its protocol's framing;
  // under B01/SL nothing is sent and the record is left alone.
  bool SendGoTo(AxisGoal goal, const CameraTarget& target);
  // The lens operations with the same rules, to `target`; true when a frame was written.
  bool SendLensTo(LensCommand command, const CameraTarget& target);

  CameraTarget selected() const { return {panel_.protocolIndex(), panel_.addressIndex()}; }
  const PanelInputs& panel() const { return panel_; }
  const TCommandRecord& record() const { return record_; }

 private:
  bool sendLens(LensCommand command) { return SendLensTo(command, selected()); }
  void setPayload(const Payload& payload);

  const PanelInputs& panel_;
  FrameSink& sink_;
  TCommandRecord& record_;
};
