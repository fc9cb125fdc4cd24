/*
 * Follows one absolute move at a time for the camera selected. goTo asks the owner of motion to
 * start the move. If that source is then going, goTo keeps a Run with a GoToTracker aimed at each
 * goal. heard feeds newer watch answers into the tracker, and a 100 ms timer calls look, which
 * ends the run as Stopped, Arrived or NotReached and re-asks a silent camera. callPreset and
 * savePreset turn presets kept as positions into go-tos, or save them, through CameraNames.
 */
#include "ui/PositionMoves.h"

#include <QPointer>
#include <vector>

#include "platform/Application.h"

namespace {

// Time enough to see a timeout and another source's ending well within a tick.
constexpr std::chrono::milliseconds kLookEvery{100};
// A camera that went silent while it moves is asked again this often during a go-to.
constexpr std::chrono::milliseconds kAskAgainEvery{1000};

// Two decimals for the angles and one for zoom, e.g. "pan 12.50°, tilt -3.00°, zoom 40.0 %".
QString degrees(const PresetPosition& p) {
  return QStringLiteral("pan %1\u00B0, tilt %2\u00B0, zoom %3 %")
      .arg(p.pan, 0, 'f', 2)
      .arg(p.tilt, 0, 'f', 2)
      .arg(p.zoom, 0, 'f', 1);
}

}  // namespace

PositionMoves::PositionMoves(CameraMotion& motion, Watch watch, std::function<CameraKey()> selected,
                             std::function<CameraNames&()> names, QObject* parent)
    : QObject(parent),
      motion_(motion),
      watch_(std::move(watch)),
      selected_(std::move(selected)),
      names_(std::move(names)) {
  timer_.setInterval(kLookEvery);
  connect(&timer_, &QTimer::timeout, this, [this] { application::guard([this] { look(); }); });
}

PositionSetup PositionMoves::setupOf(const CameraKey& camera) const {
  return watch_.view(camera).setup;
}

MoveOutcome PositionMoves::goTo(MoveSource source, std::span<const AxisGoal> goals) {
  const CameraKey camera = selected_();
  // The old run is dropped before the new move is asked for, so no answer reaches the previous
  // tracker.
  run_.reset();
  const MoveOutcome outcome = motion_.GoTo(source, goals);
  // If motion is not going for this source after the call, nothing is watched; the state becomes
  // None and the outcome passes through unchanged.
  if (!motion_.GoingTo(source)) {
    state_ = GoToState::None;
    return outcome;
  }
  const Clock::time_point now = Clock::now();
  // lastAsk starts at now, so the first re-ask comes no sooner than one second later.
  Run run{source, camera, GoToTracker(now, limits_), {}, now};
  // Only the axes given are aimed; with two goals, zoom is left alone.
  for (const AxisGoal& goal : goals) {
    run.tracker.aim(goal.axis, goal.raw);
  }
  // Only answers from now on count: what the camera said before is where it was.
  run.fed.fill(now);
  run_ = run;
  state_ = GoToState::Going;
  // It may have stopped answering while it stood; a go-to wants to hear it.
  if (watch_.view(camera).state == PositionState::NoAnswer) {
    watch_.ask(camera, [](bool) {});
  }
  timer_.start();
  return outcome;
}

// Converts to raw values with the setup of the camera selected. Zoom is aimed only when withZoom
// is set, which callPreset always passes.
MoveOutcome PositionMoves::goTo(MoveSource source, const PresetPosition& where, bool withZoom) {
  const PositionSetup setup = setupOf(selected_());
  std::vector<AxisGoal> goals{{PositionAxis::Pan, panRaw(where.pan, setup)},
                              {PositionAxis::Tilt, tiltRaw(where.tilt, setup)}};
  if (withZoom) {
    goals.push_back({PositionAxis::Zoom, zoomRaw(where.zoom)});
  }
  return goTo(source, goals);
}

void PositionMoves::heard(const CameraKey& camera) {
  // Answers about other cameras, or arriving with no run, are ignored.
  if (!run_ || !(run_->camera == camera)) {
    return;
  }
  const PositionView view = watch_.view(camera);
  // Index 0, 1, 2 means pan, tilt, zoom. The same index picks the fed slot and is cast to the
  // PositionAxis.
  const std::optional<AxisValue>* values[] = {&view.pan, &view.tilt, &view.zoom};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::optional<AxisValue>& value = *values[i];
    // Only a value newer than the last one fed for that axis counts. If the go-to starts at t0, a
    // pan value stamped t0 or earlier is skipped, and a repeated changed() does not feed the same
    // answer twice.
    if (value && value->at > run_->fed[i]) {
      run_->fed[i] = value->at;
      run_->tracker.heard(static_cast<PositionAxis>(i), value->raw, value->at);
    }
  }
  // Checks at once, so an arrival is seen without waiting up to 100 ms for the tick.
  look();
}

void PositionMoves::look() {
  // With no run left, the timer stops itself.
  if (!run_) {
    timer_.stop();
    return;
  }
  if (!motion_.GoingTo(run_->source)) {
    // A stop, another move, a change of camera or line: the owner sent its stop already.
    end(GoToState::Stopped);
    return;
  }
  const Clock::time_point now = Clock::now();
  // Arrived ends the hold with EndGoTo(true); NotReached ends it with EndGoTo(false), the stop,
  // before the state is recorded.
  switch (run_->tracker.check(now)) {
    case GoToTracker::Verdict::Arrived:
      motion_.EndGoTo(run_->source, true);
      end(GoToState::Arrived);
      return;
    case GoToTracker::Verdict::NotReached:
      motion_.EndGoTo(run_->source, false);
      end(GoToState::NotReached);
      return;
    case GoToTracker::Verdict::Going:
      break;
  }
  // With ticks every 100 ms, a camera that stays silent is asked about once per second; one that
  // answers is not asked.
  if (now - run_->lastAsk >= kAskAgainEvery &&
      watch_.view(run_->camera).state == PositionState::NoAnswer) {
    run_->lastAsk = now;
    watch_.ask(run_->camera, [](bool) {});
  }
}

void PositionMoves::end(GoToState how) {
  // The camera is copied before the run is cleared, because the note needs its text. With no run
  // it is a default key.
  const CameraKey camera = run_ ? run_->camera : CameraKey{};
  run_.reset();
  timer_.stop();
  state_ = how;
  // Stopped and None send no note.
  if (how == GoToState::NotReached) {
    tell(QStringLiteral("%1: position not reached; the camera was stopped.").arg(camera.text()));
  } else if (how == GoToState::Arrived) {
    tell(QStringLiteral("%1: position reached.").arg(camera.text()));
  }
}

void PositionMoves::tell(const QString& text) {
  if (note_) {
    note_(text);
  }
}

std::string PositionMoves::stateWord() const {
  switch (state_) {
    case GoToState::None:
      return "none";
    case GoToState::Going:
      return "going";
    case GoToState::Arrived:
      return "arrived";
    case GoToState::NotReached:
      return "not-reached";
    case GoToState::Stopped:
      return "stopped";
  }
  // Reached only for a value outside the named states.
  return "none";
}

std::optional<MoveOutcome> PositionMoves::callPreset(MoveSource source, std::uint8_t number) {
  const CameraKey camera = selected_();
  // nullopt tells the caller to send the camera's own preset frame.
  if (!setupOf(camera).presetsAsPositions) {
    return std::nullopt;
  }
  CameraNames& names = names_();
  names.reloadIfChanged();
  const CameraEntry* entry = names.entry(camera);
  // With no entry or no kept position for this number, the operator is told and the camera's own
  // preset is used.
  if (entry == nullptr || !entry->presetPositions.contains(number)) {
    tell(QStringLiteral("Preset %1 has no position kept: the camera's own preset %1 was called.")
             .arg(number));
    return std::nullopt;
  }
  return goTo(source, entry->presetPositions.at(number), true);
}

bool PositionMoves::savePreset(const CameraKey& camera, int number, const QString& name,
                               const std::function<void(Saved, const QString&)>& done) {
  // The setup is read from the view before any question is asked.
  const PositionView before = watch_.view(camera);
  if (!before.setup.presetsAsPositions) {
    return false;
  }
  // The camera keeps it itself: its preset frame, and the name beside it.
  auto asCameraPreset = [this, camera, number, name, done](const QString& why) {
    // This may run later from the watch's answer. SendPreset takes no camera, so if the selection
    // changed meanwhile, nothing is sent.
    if (!(selected_() == camera)) {
      done(Saved::Failed, QStringLiteral("Preset %1 was not saved: another camera was chosen "
                                         "before %2 answered.")
                              .arg(number)
                              .arg(camera.text()));
      return;
    }
    motion_.SendPreset(PresetAction::Set, static_cast<std::uint8_t>(number));
    CameraNames& names = names_();
    // A position kept before would be called instead of the camera's own preset: it goes, the
    // name stays (the one given, else the one it had).
    QString keep = name.trimmed();
    if (const CameraEntry* entry = names.entry(camera);
        keep.isEmpty() && entry != nullptr && entry->presets.contains(number)) {
      keep = entry->presets.at(number);
    }
    // Removing the preset drops any kept position. The name is then set again. If the removal
    // fails, no name is set and the failure is reported, although the frame already went.
    NamesResult result = names.removePreset(camera, number);
    if (result.ok() && !keep.isEmpty()) {
      result = names.setPresetName(camera, number, keep);
    }
    if (!result.ok()) {
      done(Saved::Failed,
           QStringLiteral("Preset %1 was set on the camera, but its name was not saved: %2")
               .arg(number)
               .arg(result.text));
      return;
    }
    done(Saved::AsCameraPreset,
         QStringLiteral("%1 Preset %2 is kept by the camera itself, by its number.")
             .arg(why)
             .arg(number));
  };
  // For a camera that is Off, the fallback runs at once, so done is called before this returns
  // true.
  if (before.state == PositionState::Off) {
    asCameraPreset(QStringLiteral("%1 does not answer position questions.").arg(camera.text()));
    return true;
  }
  // If this object is destroyed before the answer comes, the callback does nothing.
  QPointer<PositionMoves> self(this);
  watch_.ask(camera, [self, camera, number, name, done, asCameraPreset](bool answered) {
    if (!self) {
      return;
    }
    const PositionView view = self->watch_.view(camera);
    // All three axes are needed; a missing one, or no answer, falls back to the camera's own
    // preset.
    if (!answered || !view.pan || !view.tilt || !view.zoom) {
      asCameraPreset(QStringLiteral("%1 did not answer.").arg(camera.text()));
      return;
    }
    const PresetPosition where{panDegrees(view.pan->raw, view.setup),
                               tiltDegrees(view.tilt->raw, view.setup),
                               zoomPercent(view.zoom->raw)};
    const NamesResult result = self->names_().setPresetPosition(camera, number, name, where);
    if (!result.ok()) {
      done(Saved::Failed,
           QStringLiteral("Preset %1 was not saved: %2").arg(number).arg(result.text));
      return;
    }
    done(Saved::AsPosition,
         QStringLiteral("Preset %1 kept at %2.").arg(number).arg(degrees(where)));
  });
  // true means done has been or will be called exactly once, unless this object is destroyed
  // first.
  return true;
}
