#pragma once

#include <cstdint>

#include "command/CommandRecord.h"
#include "command/CommandSet.h"
#include "command/PanelInputs.h"

// The camera operations of the panel. Each fills payload bytes 2..5 of the record and calls
// SendCommand once; the direction buttons only set HeldDirection, and Timer2Timer turns a
// held direction into a move frame at every tick.
class CameraCommands {
 public:
  CameraCommands(const PanelInputs& panel, FrameSink& sink, TCommandRecord& record = CommandRecord)
      : panel_(panel), sink_(sink), record_(record) {}

  // Completes the frame for the protocol and address selected now and writes it.
  void SendCommand();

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
  void SendAuto();

  // Hold-to-move. Press records the direction and sends nothing; Release clears it and sends
  // one stop frame at once.
  void Press(Direction direction);
  void Release();
  bool IsHolding() const { return HeldDirection() != Direction::None; }
  Direction HeldDirection() const { return static_cast<Direction>(record_.HeldDirection); }

  // One tick of the repeat timer: the held direction's move frame at the speed in the box
  // now. A speed box that holds no integer ends the hold with a stop frame before the
  // conversion error propagates, so the camera never keeps moving behind an error report.
  void Timer2Timer();

  const TCommandRecord& record() const { return record_; }

 private:
  void sendLens(LensCommand command);
  void setPayload(const Payload& payload);

  const PanelInputs& panel_;
  FrameSink& sink_;
  TCommandRecord& record_;
};
