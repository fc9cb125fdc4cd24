#pragma once

#include <QPointer>
#include <QPushButton>

// A push button for the commands that last as long as the operator holds the mouse on it
// (zoom, focus, the directions, "AUTO"). It reports the mouse itself rather than pressed() and
// released(): those also fire on the space bar, and again when the pointer is dragged off and
// back on. So the keyboard sends nothing through these buttons.
//
// - mouseDown: a press of any mouse button on it (a double click's second press included).
// - mouseUp: the release of a mouse button pressed on it, wherever the pointer is by then.
// - holdLost: the button lost the mouse while held: its window was blocked by a modal box,
//   deactivated or hidden, or the button was hidden or disabled. The release that would have
//   ended the hold will not arrive here, so this stands in for it; the real release, if it
//   comes later, is then ignored.
class HoldButton : public QPushButton {
  Q_OBJECT

 public:
  using QPushButton::QPushButton;

  bool isHeld() const { return held_; }
  // Ends a hold as if the mouse had been lost (holdLost), when there is one.
  void endHold();

 signals:
  void mouseDown();
  void mouseUp();
  void holdLost();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void stopWatching();

  bool held_ = false;
  QPointer<QWidget> watchedWindow_;
};
