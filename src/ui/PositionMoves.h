#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "command/CameraMotion.h"
#include "command/GoToTracker.h"
#include "platform/CameraNames.h"

// The panel's absolute moves and presets kept as positions, over the owner of motion and the
// position watch: a go-to is its source's hold until the camera's answers say it arrived
// (EndGoTo(source, true)) or that it will not (EndGoTo(source, false): the stop), and the
// operator is told. One go-to at a time, as there is one move.
class PositionMoves : public QObject {
 public:
  using Clock = std::chrono::steady_clock;

  // What it reads and asks of the watch.
  struct Watch {
    std::function<PositionView(const CameraKey&)> view;
    std::function<void(const CameraKey&, std::function<void(bool answered)>)> ask;
  };
  enum class GoToState : std::uint8_t { None, Going, Arrived, NotReached, Stopped };
  enum class Saved : std::uint8_t { AsPosition, AsCameraPreset, Failed };

  PositionMoves(CameraMotion& motion, Watch watch, std::function<CameraKey()> selected,
                std::function<CameraNames&()> names, QObject* parent = nullptr);

  // The camera selected is sent to `goals` as `source`'s go-to, watched until it ends.
  MoveOutcome goTo(MoveSource source, std::span<const AxisGoal> goals);
  // The same in the operator's units (pan degrees, tilt degrees up positive, zoom %).
  MoveOutcome goTo(MoveSource source, const PresetPosition& where, bool withZoom);
  // A value of `camera` arrived (the watch's changed()).
  void heard(const CameraKey& camera);
  GoToState state() const { return state_; }
  // none, going, arrived, not-reached or stopped: the remote `goto=` field.
  std::string stateWord() const;
  void setLimits(GoToTracker::Limits limits) { limits_ = limits; }
  // Told of each ending of a go-to and each fallback of a preset, for the operator.
  void setNote(std::function<void(const QString&)> note) { note_ = std::move(note); }

  // The owner of motion's preset call: a preset kept as a position is a go-to; nothing when
  // the camera keeps it itself (its frame goes).
  std::optional<MoveOutcome> callPreset(MoveSource source, std::uint8_t number);
  // Saves preset `number` of `camera` (the one selected) with the position it reports when
  // asked now; false when the camera keeps its presets itself. A camera that does not answer
  // gets its own preset frame instead, with a note. `done` hears how it ended and why.
  bool savePreset(const CameraKey& camera, int number, const QString& name,
                  const std::function<void(Saved, const QString&)>& done);

 private:
  struct Run {
    MoveSource source;
    CameraKey camera;
    GoToTracker tracker;
    std::array<Clock::time_point, 3> fed{};  // the last answer fed, per axis
    Clock::time_point lastAsk{};
  };
  void look();
  void end(GoToState how);
  void tell(const QString& text);
  PositionSetup setupOf(const CameraKey& camera) const;

  CameraMotion& motion_;
  Watch watch_;
  std::function<CameraKey()> selected_;
  std::function<CameraNames&()> names_;
  std::function<void(const QString&)> note_;
  GoToTracker::Limits limits_;
  std::optional<Run> run_;
  GoToState state_ = GoToState::None;
  QTimer timer_;
};
