#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "command/CameraCommands.h"
#include "command/CommandSet.h"
#include "command/PanelInputs.h"

// The inputs that start moves. Whichever last started a move owns it; a stop from any of them
// ends it, and an input's own ending (a controller unplugged, a client gone) ends only its own.
enum class MoveInput : std::uint8_t { Mouse, Keyboard, Stick, Remote };

// The one owner of what the camera is doing. Every input (the window's buttons, a game
// controller, a remote client) starts and ends its moves here, and every ending of the panel
// comes here, so that a camera that was sent a move is always sent its stop:
//
// - It knows whether a move is on (pan/tilt held, or a zoom or focus whose stop is owed) and the
//   camera the last move frame went to.
// - When the selection changes under a move (another address, protocol or port), the stop goes
//   to the old camera, in its protocol, on its line, before anything goes to the new one. A hold
//   still on goes on to the new camera at the next tick. Under B01/SL nothing is sent, but a move
//   sent in Pelco is still stopped in Pelco.
// - A stop that could not be written (the line down) stays owed to that camera: it goes when the
//   line is back, before anything else.
class CameraMotion {
 public:
  using Clock = std::chrono::steady_clock;

  CameraMotion(const PanelInputs& panel, FrameSink& sink, TCommandRecord& record = CommandRecord)
      : commands_(panel, sink, record), record_(record) {}

  // Frames that start nothing lasting: presets, AUTO, iris. An owed stop goes first.
  void SendPreset(PresetAction action);  // the number in the preset box (EConvertError)
  void CallPreset(std::uint8_t number);
  // Set, call or clear a preset whose number the input gives (a remote client).
  void SendPreset(PresetAction action, std::uint8_t number);
  void SendAuto();
  void Sendopen();
  void Sendclose();

  // Pan and tilt. Press takes the hold for `input` and sends nothing: the ticks send the move at
  // the speed box's value. Drive takes it with the input's own per-axis speeds and sends the move
  // at once; the ticks repeat those speeds. Release ends the hold, whoever holds it, with one stop.
  void Press(MoveInput input, Direction direction);
  void Drive(MoveInput input, Direction direction, AxisSpeeds speeds);
  void Release(MoveInput input);

  // Zoom and focus, held while the control is: the lens frame at once, and at the control's
  // release one stop (a pan/tilt hold goes on at its next tick, as the window's TELE does).
  void StartLens(MoveInput input, LensCommand command);
  void EndLens(MoveInput input);
  // A plain stop frame, for the target that moved if one did, else the one selected.
  void Sendstop();

  // An input's own ending (controller unplugged, client gone or silent): its holds end, with the
  // stop when it held anything. Holds of other inputs go on.
  void EndInput(MoveInput input);
  // The panel's endings (close, hide, disable, a signal, the display lost): every hold ends and
  // the camera that moved gets its stop.
  void EndAll();

  // The address or protocol selected changed (by any means): an owed stop goes to the old camera
  // now.
  void TargetChanged();
  // The line in use is about to be replaced or closed while it still takes frames: the camera that
  // moved on it gets its stop now. A hold goes on on the new line at the next tick.
  void LineChanging();
  // A lost line is back: the owed stop first; with nothing owed and nothing held, a stop for the
  // camera selected, as the camera may have been left moving by the loss.
  void LineBack();

  // One tick of the repeat timer: the held direction's move frame. A speed box that holds no
  // integer ends a mouse hold with a stop before EConvertError propagates.
  void Timer2Timer();

  // A move held longer than `cap` (0: no cap) is stopped and its hold ended at a tick;
  // `capped` is told which input. That input's Drive is ignored, and its Release sends nothing,
  // until it releases (or, for Press, presses again).
  void setMoveCap(std::chrono::milliseconds cap, std::function<void(MoveInput)> capped);
  void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

  bool IsHolding() const { return HeldDirection() != Direction::None; }
  Direction HeldDirection() const { return static_cast<Direction>(record_.HeldDirection); }
  // The input that holds the pan/tilt move (meaningful while IsHolding()).
  MoveInput holdOwner() const { return holder_; }
  // Whether `input` holds the pan/tilt move or a zoom/focus.
  bool Holds(MoveInput input) const;
  // A move frame went out and its stop has not (yet) been written.
  bool moving() const { return owed_.has_value(); }
  const TCommandRecord& record() const { return record_; }

 private:
  CameraTarget selected() const;
  // Before a frame goes to the camera selected now: the stop owed to another camera goes first.
  void settleFor(const CameraTarget& target);
  void stopOwed();
  void sendMove(const DirectionRow& row, AxisSpeeds speeds);
  void sendStop();
  void endHold();
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

  CameraCommands commands_;
  TCommandRecord& record_;

  MoveInput holder_ = MoveInput::Mouse;
  std::optional<AxisSpeeds> holdSpeeds_;  // empty: the speed box at each tick
  Clock::time_point holdSince_{};
  std::optional<MoveInput> lensHolder_;
  std::optional<MoveInput> capped_;
  // The camera whose last frame was a move, until its stop is written.
  std::optional<CameraTarget> owed_;

  std::chrono::milliseconds cap_{0};
  std::function<void(MoveInput)> cappedReport_;
  std::function<Clock::time_point()> now_;
};
