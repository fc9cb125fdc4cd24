#pragma once

#include <cstdint>

#include "command/CommandRecord.h"
#include "command/CommandSet.h"
#include "command/PanelInputs.h"

// Who started the move being held: the mouse on a direction button, or a game controller's
// stick. Whichever last started a move owns the hold; a stop from either ends it.
enum class HoldOwner : std::uint8_t { Mouse, Stick };

// A stick's own speed on each axis, as sent in bytes 4 (pan) and 5 (tilt) of its moves.
struct AxisSpeeds {
  std::uint8_t pan = 0;
  std::uint8_t tilt = 0;
  friend bool operator==(const AxisSpeeds&, const AxisSpeeds&) = default;
};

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
  // Calls a preset whose number the caller gives (a controller's face buttons): the frame the
  // call button sends with that number in the box.
  void CallPreset(std::uint8_t number);
  void SendAuto();

  // Hold-to-move. Press records the direction and sends nothing; Release clears it and sends
  // one stop frame at once.
  void Press(Direction direction);
  void Release();
  // The stick starts or changes a move: it takes the hold with its own per-axis speeds and
  // sends the move frame at once; the ticks then repeat those speeds.
  void PressStick(Direction direction, AxisSpeeds speeds);
  HoldOwner holdOwner() const { return owner_; }
  bool IsHolding() const { return HeldDirection() != Direction::None; }
  Direction HeldDirection() const { return static_cast<Direction>(record_.HeldDirection); }

  // One tick of the repeat timer: the held direction's move frame, at the speed in the box
  // now when the mouse holds it, at the stick's own speeds when the stick does. A speed box that
  // holds no integer ends the hold with a stop frame before the conversion error propagates, so the
  // camera never keeps moving behind an error report.
  void Timer2Timer();

  const TCommandRecord& record() const { return record_; }

 private:
  void sendLens(LensCommand command);
  void setPayload(const Payload& payload);
  void sendMove(const DirectionRow& row, AxisSpeeds speeds);

  const PanelInputs& panel_;
  FrameSink& sink_;
  TCommandRecord& record_;
  HoldOwner owner_ = HoldOwner::Mouse;
  AxisSpeeds stickSpeeds_;
};
