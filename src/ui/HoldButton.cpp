#include "ui/HoldButton.h"

#include <QMouseEvent>

void HoldButton::mousePressEvent(QMouseEvent* event) {
  if (!held_) {
    held_ = true;
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  // The frame goes out before the base class repaints the sunken button: the camera should
  // not wait for a redraw. The command does not care which mouse button it was.
  emit mouseDown();
  QPushButton::mousePressEvent(event);
  event->accept();
}

void HoldButton::mouseReleaseEvent(QMouseEvent* event) {
  // A hold that already ended when the button lost the mouse sends nothing more.
  if (held_) {
    if (event->buttons() == Qt::NoButton) {
      held_ = false;
      stopWatching();
    }
    emit mouseUp();  // the stop before the redraw, as on press
  }
  QPushButton::mouseReleaseEvent(event);
  event->accept();
}

void HoldButton::endHold() {
  if (!held_) {
    return;
  }
  held_ = false;
  stopWatching();
  if (isDown()) {
    setDown(false);
  }
  emit holdLost();
}

void HoldButton::hideEvent(QHideEvent* event) {
  QPushButton::hideEvent(event);
  endHold();
}

void HoldButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange && !isEnabled()) {
    endHold();
  }
}

bool HoldButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_) {
    switch (event->type()) {
      case QEvent::WindowBlocked:
      case QEvent::WindowDeactivate:
      case QEvent::Hide:
        endHold();
        break;
      default:
        break;
    }
  }
  return QPushButton::eventFilter(watched, event);
}

void HoldButton::stopWatching() {
  if (watchedWindow_) {
    watchedWindow_->removeEventFilter(this);
  }
  watchedWindow_.clear();
}
