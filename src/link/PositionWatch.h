#pragma once

#include <QObject>
#include <chrono>
#include <functional>

#include "command/CameraPosition.h"
#include "platform/CameraNames.h"

// What the panel hears from the cameras that answer position questions: the one reader of the
// line's input and the one scheduler of questions, on the GUI thread. Consumers (the Cameras
// window, remote control, go-to and presets kept as positions) read views and ask; they never
// write a question themselves.
class PositionWatch : public QObject {
  Q_OBJECT

 public:
  // The camera's facts (cameras.conf), read at each question.
  using SetupOf = std::function<PositionSetup(const CameraKey& camera)>;

  // What is known of `camera` now; state Off when it is not set to answer.
  PositionView view(const CameraKey& camera) const;
  // Asks `camera` (which must be the one selected) for pan, tilt and zoom now, clearing a
  // NoAnswer; `done(true)` once all three answered, `done(false)` when an answer window closed
  // without one. Never delays a frame an input sends.
  void ask(const CameraKey& camera, std::function<void(bool answered)> done);
  // The wire time of an answer plus the settable slack (100 ms serial, 300 ms network).
  std::chrono::milliseconds answerWindow() const;

 signals:
  // A value of `camera` arrived, or its state changed.
  void changed(const CameraKey& camera);
};
