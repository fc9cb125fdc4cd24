#pragma once

#include <QObject>
#include <QTimer>
#include <bitset>
#include <memory>

#include "command/CameraMotion.h"
#include "command/PanelInputs.h"
#include "input/pad/ControllerSource.h"
#include "input/pad/PadMapping.h"
#include "input/pad/StickPacer.h"

class QWidget;

// Turns a game controller into camera commands for one panel window.
//
// - Only while the window is enabled (after the login) and shown does the controller send
//   anything; what it does meanwhile is ignored.
// - A control drives only from rest: the stick, and each button and trigger, acts only once it
//   has been seen at rest since the controller was taken (plugged in, or the next one after an
//   unplug) and since the window was last unable to take it (before the login, hidden,
//   disabled). A stick held out through the login does nothing until it has come back.
// - The left stick sends a move at once when it leaves the dead zone or changes direction or
//   speed (paced by StickPacer), which the window's repeat timer then repeats, and a stop at
//   once when it comes back to rest. The speed box is read for each change and every 50 ms while
//   the stick is out, so a new maximum reaches the camera while the stick is held still.
// - The stick shares the one hold with the mouse: whoever last started a move owns it, and a
//   stop from either ends it. A stick that rests sends nothing, so it never ends a mouse hold.
// - The controller going away, or the window being hidden, closed or disabled, while the stick
//   is out or a zoom or focus control is held sends one stop at once (the owner of motion,
//   CameraMotion, sends it to the camera that moved).
// - camera next/previous choose the neighbouring address through the window, exactly as the
//   address list does: a move under way stops on the old camera first.
class JoystickControl : public QObject, private ControllerListener {
 public:
  JoystickControl(QWidget& window, CameraMotion& motion, const PanelInputs& panel,
                  PanelChoices& choices, std::unique_ptr<ControllerSource> source,
                  const StickSettings& settings, const PadMap& buttons = PadMap());
  ~JoystickControl() override;
  JoystickControl(const JoystickControl&) = delete;
  JoystickControl& operator=(const JoystickControl&) = delete;

  ControllerSource& source() { return *source_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void controllerTaken(const PadState& now) override;
  void padChanged(const PadState& now) override;
  void controllerLost() override;

  bool live() const;
  bool stickOut() const;
  // The digital controls down in `now`, the triggers by their thresholds.
  std::bitset<kPadButtonCount> controlsDown(const PadState& now) const;
  // Whatever is out or down now must come back to rest before it acts.
  void disarm();
  void steer();
  void press(PadButton button);
  void release(PadButton button);
  void letGo();

  QWidget& window_;
  CameraMotion& motion_;
  const PanelInputs& panel_;
  PanelChoices& choices_;
  std::unique_ptr<ControllerSource> source_;
  StickSettings settings_;
  PadMap buttons_;

  PadState state_;
  std::bitset<kPadButtonCount> down_;   // the controls down, triggers included
  std::bitset<kPadButtonCount> armed_;  // seen at rest since they last could not act
  bool stickArmed_ = false;
  std::bitset<kPadButtonCount> holding_;  // zoom and focus controls whose press was sent
  StickPacer pacer_;
  bool boxReported_ = false;
  // Single shot: a move waiting for its 50 ms, and while the stick is out the next look at
  // the speed box.
  QTimer steerAgain_;
};
