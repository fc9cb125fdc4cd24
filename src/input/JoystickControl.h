#pragma once

#include <QObject>
#include <QTimer>
#include <bitset>
#include <memory>

#include "command/CameraMotion.h"
#include "command/PanelInputs.h"
#include "input/ControllerSource.h"
#include "input/PadMapping.h"
#include "input/StickPacer.h"

class QWidget;

// Turns a game controller into camera commands for one panel window.
//
// - Only while the window is enabled (after the login) and shown does the controller send
//   anything; what it does meanwhile is ignored, and a control held through the login does not
//   act until it is pressed again.
// - The left stick sends a move at once when it leaves the dead zone or changes direction or
//   speed (paced by StickPacer), which the window's repeat timer then repeats, and a stop at
//   once when it comes back to rest. The speed box is read for each change and every 50 ms while
//   the stick is out, so a new maximum reaches the camera while the stick is held still.
// - The stick shares the one hold with the mouse: whoever last started a move owns it, and a
//   stop from either ends it. A stick that rests sends nothing, so it never ends a mouse hold.
// - The controller going away, or the window being hidden, closed or disabled, while the stick
//   is out or a zoom or focus control is held sends one stop at once.
class JoystickControl : public QObject, private ControllerListener {
 public:
  JoystickControl(QWidget& window, CameraMotion& motion, const PanelInputs& panel,
                  std::unique_ptr<ControllerSource> source, const StickSettings& settings);
  ~JoystickControl() override;
  JoystickControl(const JoystickControl&) = delete;
  JoystickControl& operator=(const JoystickControl&) = delete;

  ControllerSource& source() { return *source_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sticksMoved(const PadSticks& sticks) override;
  void buttonChanged(PadButton button, bool down) override;
  void controllerLost() override;

  bool live() const;
  void steer();
  void press(PadButton button);
  void release(PadButton button);
  void letGo();
  void updateAttention();

  QWidget& window_;
  CameraMotion& motion_;
  const PanelInputs& panel_;
  std::unique_ptr<ControllerSource> source_;
  StickSettings settings_;

  PadSticks sticks_;
  bool leftTriggerDown_ = false;
  bool rightTriggerDown_ = false;
  std::bitset<kPadButtons.size()> holding_;  // zoom and focus controls whose press was sent
  StickPacer pacer_;
  bool boxReported_ = false;
  // Single shot: a move waiting for its 50 ms, and while the stick is out the next look at
  // the speed box.
  QTimer steerAgain_;
};
