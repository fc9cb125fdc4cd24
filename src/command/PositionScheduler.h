#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "command/CameraCommands.h"
#include "command/CameraPosition.h"
#include "command/PanelInputs.h"
#include "command/PositionReader.h"

// When the panel asks the camera selected where it points, on one line. It stands between the
// owner of motion and the line as a FrameSink: every frame of the owner passes through at once,
// unchanged, and tells it what the camera is doing; its own questions go on the same line.
//
// - One question outstanding at a time. It goes right after a tick's frame (tick()) or while
//   the line is idle (poll()), never ahead of a frame: a frame written is never held back.
// - A stop never waits: it passes at once even with a question outstanding, and is written
//   once more when that question's answer window closes (a two-wire bus may have lost it in
//   the answer), unless another frame went since.
// - Answer window: the answer's wire time plus the slack (100 ms serial, 300 ms network).
//   An unanswered question is not repeated at once: the next one asks another axis.
// - While the camera selected moves: one moving axis per tick, in turn (pan or tilt from the
//   direction, zoom while zooming, the axes of a go-to). After it stops: `settle` later pan,
//   tilt and zoom, then every `interval` while it is selected (0: only when asked).
// - Three unanswered in a row: the camera is NoAnswer and not asked again until ask() or
//   lineBack().
// - A camera whose mode is Off is never asked: with none that answers, the line carries
//   exactly the owner's frames.
class PositionScheduler : public FrameSink {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    std::chrono::milliseconds serialSlack{100};
    std::chrono::milliseconds networkSlack{300};
    std::chrono::milliseconds interval{5000};
    std::chrono::milliseconds settle{500};
  };
  // The camera selected now, and how it answers (Off: it is not asked).
  struct Selected {
    CameraTarget target;
    PositionMode mode = PositionMode::Off;
  };
  static constexpr int kMissesForNoAnswer = 3;

  PositionScheduler(FrameSink& line, PositionReader& reader) : line_(line), reader_(reader) {}

  void setSelected(std::function<Selected()> selected) { selected_ = std::move(selected); }
  // Whether a stop is owed to a camera that moved (the owner of motion's moving()).
  void setMoving(std::function<bool()> moving) { moving_ = std::move(moving); }
  void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
  void setOptions(const Options& options) { options_ = options; }
  const Options& options() const { return options_; }
  // The line's rate and shape, for the wire time of an answer and the reader's quiet time.
  void setLine(int baudRate, int bitsPerByte, bool network);

  // A frame of the owner of motion: written at once, then looked at.
  bool write(std::span<const std::uint8_t> bytes) override;
  // Right after the owner's tick.
  void tick();
  // When nextDue() comes (or any time): windows closed, questions due on an idle line.
  void poll();
  std::optional<Clock::time_point> nextDue() const;

  // A camera was heard (the reader's report, its address as the list's index).
  void heard(int addressIndex, PositionMode framing, PositionAxis axis, bool answersQuestion);

  // Asks the camera selected for pan, tilt and zoom, clearing its NoAnswer. `done(true)` when
  // all three answered, `done(false)` when a window closed without an answer from it, or at
  // once when it is not set to answer (before ask returns).
  void ask(std::function<void(bool answered)> done);
  // The line is about to change: the question outstanding is dropped, not counted.
  void lineChanging();
  // A line (new or back) carries frames: every camera may be asked again.
  void lineBack();

  bool noAnswer(int addressIndex) const { return noAnswer_.contains(addressIndex); }
  // Told when a camera's NoAnswer comes or goes.
  void setNoAnswerChanged(std::function<void(int addressIndex)> changed) {
    noAnswerChanged_ = std::move(changed);
  }
  // Told of each question as it goes.
  void setAsked(std::function<void(int addressIndex, PositionAxis axis)> asked) {
    asked_ = std::move(asked);
  }
  std::chrono::milliseconds answerWindow(PositionMode mode = PositionMode::PelcoD) const;
  bool outstanding() const { return out_.has_value(); }

 private:
  using Axes = std::array<bool, 3>;
  struct Out {
    int address = 0;
    PositionMode mode = PositionMode::Off;
    PositionAxis axis = PositionAxis::Pan;
    Clock::time_point deadline;
  };
  struct Asking {
    int address = 0;
    Axes got{};
    std::function<void(bool)> done;
  };

  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }
  Selected selected() const { return selected_ ? selected_() : Selected{}; }
  bool moving() const { return moving_ && moving_(); }
  // The camera selected, when it may be asked now.
  std::optional<Selected> askable() const;
  void look(std::span<const std::uint8_t> bytes, Clock::time_point at);
  void followSelection(Clock::time_point at);
  void expire(Clock::time_point at);
  void windowClosed();
  void send(const Selected& camera, PositionAxis axis, Clock::time_point at);
  // The next wanted axis, in turn after the last asked.
  std::optional<PositionAxis> nextOf(const Axes& axes) const;
  void pump(Clock::time_point at);
  void startRound();
  void finishAsking(int address, bool answered);
  void setNoAnswer(int address, bool on);

  FrameSink& line_;
  PositionReader& reader_;
  std::function<Selected()> selected_;
  std::function<bool()> moving_;
  std::function<Clock::time_point()> now_;
  Options options_;
  int baudRate_ = 9600;
  int bitsPerByte_ = 10;
  bool network_ = false;

  std::optional<Out> out_;
  // A stop written while a question was out: written again when its window closes.
  std::optional<PositionFrame> stopAgain_;
  std::optional<Clock::time_point> ackUntil_;

  // What the camera selected is doing, from the owner's frames to it.
  std::optional<Selected> seen_;
  Axes movingAxes_{};
  bool wasMoving_ = false;
  bool lastWasGoTo_ = false;
  PositionAxis lastAsked_ = PositionAxis::Zoom;
  // The axes of the round of questions under way, and when the next round starts.
  Axes wanted_{};
  std::optional<Clock::time_point> roundAt_;
  bool roundOn_ = false;

  std::map<int, int> misses_;
  std::set<int> noAnswer_;
  std::function<void(int)> noAnswerChanged_;
  std::function<void(int, PositionAxis)> asked_;
  std::vector<Asking> asking_;
};
