#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "command/CameraPosition.h"
#include "command/PositionReader.h"
#include "command/PositionScheduler.h"
#include "platform/CameraNames.h"

class QByteArray;
class TComm;

// What the panel hears from the cameras that answer position questions: the one reader of the
// line's input and the one scheduler of questions, on the GUI thread. Consumers (the Cameras
// window, remote control, go-to and presets kept as positions) read views and ask; they never
// write a question themselves.
//
// The owner of motion writes through sink(), which passes every frame to the line at once; the
// watch asks its questions after the owner's tick (tick()) and on an idle line. With no camera
// set to answer, nothing more goes on the line and the line's input is not even kept.
class PositionWatch : public QObject {
  Q_OBJECT

 public:
  // The camera's facts (cameras.conf), read at each question.
  using SetupOf = std::function<PositionSetup(const CameraKey& camera)>;
  // The camera the panel's lists select, and the protocol list's index.
  struct Selection {
    CameraKey camera;
    int protocol = 0;
  };

  // `line` is where the frames go (the panel's write to `comm`).
  PositionWatch(TComm& comm, FrameSink& line, QObject* parent = nullptr);

  // The sink the owner of motion writes to.
  FrameSink& sink() { return scheduler_; }
  void setSetupOf(SetupOf setupOf) { setupOf_ = std::move(setupOf); }
  void setSelection(std::function<Selection()> selection) { selection_ = std::move(selection); }
  // The owner of motion's moving(): a camera still owed its stop.
  void setMoving(std::function<bool()> moving);
  // [position]'s slack and interval.
  void setOptions(const PositionScheduler::Options& options);
  void setClock(std::function<PositionScheduler::Clock::time_point()> now);

  // Right after the owner of motion's tick.
  void tick();
  // The lists changed the camera or protocol selected.
  void selectionChanged();

  // What is known of `camera` now; state Off when it is not set to answer. A value is stale
  // when the camera was asked again after it and has not answered for two answer windows, or,
  // for a camera nobody is asking, when it is older than two intervals (two windows with the
  // interval 0).
  PositionView view(const CameraKey& camera) const;
  // Asks `camera` (which must be the one selected) for pan, tilt and zoom now, clearing a
  // NoAnswer; `done(true)` once all three answered, `done(false)` when an answer window closed
  // without one (at once when the camera is not the one selected or is not set to answer).
  // Never delays a frame an input sends.
  void ask(const CameraKey& camera, std::function<void(bool answered)> done);
  // The wire time of an answer plus the settable slack (100 ms serial, 300 ms network).
  std::chrono::milliseconds answerWindow() const;
  // Bytes that made no frame, for diagnostics and benchmarks.
  std::uint64_t skippedBytes() const { return reader_.skipped(); }

 signals:
  // A value of `camera` arrived, or its state changed.
  void changed(const CameraKey& camera);

 private:
  struct Known {
    std::array<std::optional<AxisValue>, 3> values;
    std::array<std::optional<PositionScheduler::Clock::time_point>, 3> asked;
  };

  PositionScheduler::Clock::time_point now() const;
  PositionSetup setupOf(const CameraKey& camera) const;
  Selection selection() const;
  PositionScheduler::Selected selected();
  int portNumber() const;
  // Keeps the line's input once a camera set to answer is selected.
  void listen();
  void onReceived(const QByteArray& bytes);
  void take(const std::vector<PositionReport>& reports);
  void lineChanging();
  void lineBack();
  void updateLine();
  // Arms the timer for the scheduler's next due time.
  void rearm();

  TComm& comm_;
  PositionReader reader_;
  PositionScheduler scheduler_;
  SetupOf setupOf_;
  std::function<Selection()> selection_;
  std::function<PositionScheduler::Clock::time_point()> now_;
  QTimer due_;
  QTimer quiet_;
  bool listening_ = false;
  std::map<CameraKey, Known> known_;
  std::set<CameraKey> noAnswer_;
  std::vector<PositionReport> reports_;
};
