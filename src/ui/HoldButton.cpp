#include "ui/HoldButton.h"

#include <QMouseEvent>

void HoldButton::mousePressEvent(QMouseEvent* event) {
  // The base class draws the sunken button for the left button; the command does not care
  // which button it was.
  QPushButton::mousePressEvent(event);
  event->accept();
  if (!held_) {
    held_ = true;
    watchedWindow_ = window();
    watchedWindow_->installEventFilter(this);
  }
  emit mouseDown();
}

void HoldButton::mouseReleaseEvent(QMouseEvent* event) {
  QPushButton::mouseReleaseEvent(event);
  event->accept();
  if (!held_) {
    return;  // the hold already ended when the button lost the mouse
  }
  if (event->buttons() == Qt::NoButton) {
    held_ = false;
    stopWatching();
  }
  emit mouseUp();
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
