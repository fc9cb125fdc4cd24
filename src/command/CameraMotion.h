#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "command/CameraCommands.h"
#include "command/CommandSet.h"
#include "command/MoveSource.h"
#include "command/PanelInputs.h"

// The one owner of what the camera is doing. Every input (the window's buttons, the keyboard, a
// game controller, each remote client) starts and ends its moves here, and every ending of the
// panel comes here, so that a camera that was sent a move is always sent its stop:
//
// - There are two holds: pan/tilt, and the lens (zoom or focus). Each belongs to one source
//   (MoveSource), and the two may belong to different sources.
// - The latest start wins. A source whose hold another took over (or ended with a stop) stays
//   overtaken: its starts and refreshes of that hold are refused (MoveOutcome::Overtaken, nothing
//   sent) until it lets go (Release / EndLens / StopMove / StopLens) or ends (EndInput). A change
//   of direction or speed by the source that holds the move is the same hold going on.
// - A pan/tilt hold and a lens hold on at once go out as one frame, the direction's bits and the
//   lens bits together, at each start and at each tick. Ending one sends the frame of what is
//   still held; ending the last sends the stop. The mouse holds one button at a time: two holds
//   that are both the mouse's keep the window's own frames (the lens frame once, the move at the
//   ticks, a stop at each release).
// - It knows the camera the last move frame went to. When the selection changes under a move
//   (another address, protocol or port), the stop goes to the old camera, in its protocol, on its
//   line, before anything goes to the new one; a hold still on goes on to the new camera at the
//   next tick. Under B01/SL nothing is sent, but a move sent in Pelco is still stopped in Pelco.
// - A frame that could not be written (the line down) leaves a stop owed to that camera: it goes
//   when the line is back, before anything else, and moving() stays true until then.
// - An absolute move (GoTo) is its source's hold, not repeated at the ticks: it holds both the
//   move and the lens. Every ending sends its stop as for a held move: a stop from any source,
//   any other frame for the camera (a start from any source, a preset, the iris, another go-to;
//   the stop goes first), its source's release or ending, the panel's endings, a target change
//   and a change of line. Only EndGoTo(source, true), the camera arrived, ends it without one.
//
// The calls that send return a MoveOutcome: Sent when the frame was written (or none was due),
// Held when a hold was taken that the ticks send (or the protocol sends no frames), LinkDown when
// a frame was due and the line refused it, Overtaken/Capped when the source's call was refused.
class CameraMotion {
 public:
  using Clock = std::chrono::steady_clock;

  CameraMotion(const PanelInputs& panel, FrameSink& sink, TCommandRecord& record = CommandRecord)
      : line_(sink), commands_(panel, line_, record), record_(record) {}

  // Frames that start nothing lasting: presets, AUTO, iris. An owed stop goes first.
  MoveOutcome SendPreset(PresetAction action);  // the number in the preset box (EConvertError)
  MoveOutcome CallPreset(std::uint8_t number);
  // Set, call or clear a preset whose number the input gives (a remote client).
  MoveOutcome SendPreset(PresetAction action, std::uint8_t number);
  MoveOutcome SendAuto();
  // The iris frame replaces a lens hold, whoever held it.
  MoveOutcome Sendopen();
  MoveOutcome Sendclose();

  // Pan and tilt. Press takes the hold for `source` and sends nothing (Held): the ticks send the
  // move at the speed box's value. Drive takes it with the source's own per-axis speeds and sends
  // the move at once; the ticks repeat those speeds. Either may be called again by the source
  // that holds the move, with another direction (two arrow keys: a diagonal).
  MoveOutcome Press(MoveSource source, Direction direction);
  MoveOutcome Drive(MoveSource source, Direction direction, AxisSpeeds speeds);
  // The source lets go: its own move ends (what is still held goes on), and it may start again.
  // A source that no longer holds the move (overtaken, capped) ends nothing and sends nothing.
  MoveOutcome Release(MoveSource source);
  // A stop of the move by `source` (the window's button released, a client's `stop`): the move
  // ends whoever holds it, with the frame of what is still held (a lens hold, else the stop).
  // Also `source`'s release. A stop after the cap already stopped `source` sends nothing.
  MoveOutcome StopMove(MoveSource source);

  // Zoom and focus, held while the control is: the lens frame at once (with a move held by
  // another source, the combined frame).
  MoveOutcome StartLens(MoveSource source, LensCommand command);
  // The source lets go of its own zoom/focus, as Release does for the move.
  MoveOutcome EndLens(MoveSource source);
  // A stop of the lens by `source`, whoever holds it, as StopMove does for the move.
  MoveOutcome StopLens(MoveSource source);
  // A plain stop frame, for the target that moved if one did, else the one selected: every hold
  // ends, whoever holds it.
  MoveOutcome Sendstop();

  // Sends the camera selected to `goals` (the go-to frames, in the order given) as `source`'s
  // hold until EndGoTo. It starts anew whoever held what: the holds of others are overtaken,
  // `source`'s own refusals are cleared, and a camera moving or going to is stopped first.
  // Sent when every frame was written, Held when the protocol sends none (B01/SL: no hold is
  // taken), LinkDown when the line refused one (a stop is owed, and the hold is taken).
  MoveOutcome GoTo(MoveSource source, std::span<const AxisGoal> goals);
  // `source`'s go-to is over: arrived, the hold ends and nothing is sent; given up, the stop.
  // Nothing when `source` is not going to.
  void EndGoTo(MoveSource source, bool arrived);
  bool GoingTo(MoveSource source) const { return goTo_ && goTo_->source == source; }
  // Whether any source's go-to is on, and the camera it went to.
  std::optional<CameraTarget> goToTarget() const {
    return goTo_ ? std::optional(goTo_->target) : std::nullopt;
  }

  // A source's own ending (controller unplugged, client gone or silent): its holds end, with the
  // frame of what other sources still hold (or the stop) when it held anything, and it is no
  // longer refused. Holds of other sources go on.
  void EndInput(MoveSource source);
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

  // One tick of the repeat timer: the held move (combined with a lens hold of another source).
  // A speed box that holds no integer ends a hold that reads it with a stop before
  // EConvertError propagates.
  void Timer2Timer();

  // A hold (move or lens) held longer than `cap` (0: no cap) is ended at a tick, with the frame of
  // what is still held; `capped` is told whose. That source's starts and refreshes of that hold
  // are refused (Capped) until it lets go or ends; other sources are not affected.
  void setMoveCap(std::chrono::milliseconds cap, std::function<void(MoveSource)> capped);
  void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

  bool IsHolding() const { return HeldDirection() != Direction::None; }
  Direction HeldDirection() const { return static_cast<Direction>(record_.HeldDirection); }
  // The source that holds the pan/tilt move (meaningful while IsHolding()).
  MoveSource holdOwner() const { return mover_; }
  // The source that holds a zoom/focus, if one is held.
  std::optional<MoveSource> lensOwner() const {
    return lens_ ? std::optional(lens_->source) : std::nullopt;
  }
  // Whether `source` holds the pan/tilt move, the lens, or either.
  bool HoldsMove(MoveSource source) const { return IsHolding() && mover_ == source; }
  bool HoldsLens(MoveSource source) const { return lens_ && lens_->source == source; }
  bool Holds(MoveSource source) const { return HoldsMove(source) || HoldsLens(source); }
  // Overtaken or Capped while `source` is refused the move (the lens), until it lets go or ends:
  // what a refresh that sends nothing of its own should answer.
  std::optional<MoveOutcome> moveRefusal(MoveSource source) const {
    return refusal(source, Hold::Move);
  }
  std::optional<MoveOutcome> lensRefusal(MoveSource source) const {
    return refusal(source, Hold::Lens);
  }
  // A move frame went out (or could not be written) and its stop has not been written yet.
  bool moving() const { return owed_.has_value(); }
  const TCommandRecord& record() const { return record_; }

 private:
  enum class Hold : std::uint8_t { Move, Lens };
  struct GoToHold {
    MoveSource source;
    CameraTarget target;
  };
  struct LensHold {
    MoveSource source;
    LensCommand command;
    Clock::time_point since;
  };
  // A source refused for one hold until it lets go of it.
  struct Refusal {
    MoveSource source;
    Hold hold;
    MoveOutcome why;
  };

  CameraTarget selected() const;
  // `done`, or LinkDown when the line refused a frame since the call began.
  MoveOutcome finish(MoveOutcome done);
  // Before a frame goes to the camera selected now: the stop owed to another camera goes first.
  void settleFor(const CameraTarget& target);
  void stopOwed();
  void sentMotion(bool written, const CameraTarget& target);
  // The frames of what is held: the move (with the lens bits when the two combine), the lens
  // alone, or the stop (which ends a lens hold: zoom and focus are not repeated).
  MoveOutcome sendMove(const DirectionRow& row, AxisSpeeds speeds);
  MoveOutcome sendLens();
  MoveOutcome sendHeld();
  MoveOutcome sendStop();
  // After a hold ended: what is still held when it went out with the ended one, else the stop.
  MoveOutcome sendAfterEnding(bool together);
  // Whether the move and the lens hold go out in one frame (not when both are the mouse's).
  bool combines() const;
  // The move's speeds: its own, or the speed box's (EConvertError).
  AxisSpeeds moveSpeeds(const DirectionRow& row) const;

  std::optional<MoveOutcome> refusal(MoveSource source, Hold hold) const;
  void refuse(MoveSource source, Hold hold, MoveOutcome why);
  // Clears `source`'s refusal for `hold`; what it was, if any.
  std::optional<MoveOutcome> letGo(MoveSource source, Hold hold);
  // A hold taken from its holder by `by` (nobody: a plain stop) leaves the holder overtaken.
  void overtakeMove(std::optional<MoveSource> by);
  void overtakeLens(std::optional<MoveSource> by);
  // Takes the move for `source`, or says why not.
  std::optional<MoveOutcome> takeMove(MoveSource source, Direction direction);
  void endMove();
  // A go-to ends with its stop (written now; owed when the line refuses it); whether one was on.
  bool endGoToWithStop();
  MoveOutcome sendIris(LensCommand command);
  // Ends the holds older than the cap, with the frame of what is left; whether any ended.
  bool capHolds();
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

  // The line, watched for a frame it refused since the call began.
  class WatchedSink : public FrameSink {
   public:
    explicit WatchedSink(FrameSink& sink) : sink_(sink) {}
    bool write(std::span<const std::uint8_t> bytes) override;
    bool refusedSince() { return std::exchange(refused_, false); }

   private:
    FrameSink& sink_;
    bool refused_ = false;
  };

  WatchedSink line_;
  CameraCommands commands_;
  TCommandRecord& record_;

  // The move: its direction is the record's HeldDirection.
  MoveSource mover_{MoveInput::Mouse};
  std::optional<AxisSpeeds> moveSpeeds_;  // empty: the speed box at each tick
  Clock::time_point moveSince_{};
  std::optional<LensHold> lens_;
  std::optional<GoToHold> goTo_;
  std::vector<Refusal> refused_;
  // The camera whose last frame was a move, until its stop is written.
  std::optional<CameraTarget> owed_;

  std::chrono::milliseconds cap_{0};
  std::function<void(MoveSource)> cappedReport_;
  std::function<Clock::time_point()> now_;
};
