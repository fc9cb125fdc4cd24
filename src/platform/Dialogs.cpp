/*
 * Builds the panel's two message boxes: a modal question that blocks in its own event loop until
 * answered, and a free-standing note that is shown and returned at once and deletes itself when
 * closed.
 */
#include "platform/Dialogs.h"

#include <QMessageBox>
#include <QPushButton>

bool askConfirmation(const QString& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text);
  QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
  // Checked against the button rather than exec's return, which is opaque when buttons are added
  // by role.
  return box.clickedButton() == yes;
}

QWidget* showNote(const QString& text, QWidget* beside) {
  auto* note = new QMessageBox(QMessageBox::Information, QStringLiteral("Kelvarin note"), text,
                               QMessageBox::Ok);
  note->setObjectName(QStringLiteral("note"));
  note->setWindowModality(Qt::NonModal);
  // Nobody owns the note, so closing it frees it; a pointer kept from the return then dangles.
  note->setAttribute(Qt::WA_DeleteOnClose);
  note->setAttribute(Qt::WA_ShowWithoutActivating);
  // Never the keyboard's: keys meant for the panel must reach it while the note is up.
  note->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  if (beside != nullptr) {
    note->move(beside->frameGeometry().bottomLeft() + QPoint(0, 8));
  }
  note->show();
  return note;
}
