#pragma once

#include <QString>

// The confirmation question: title "Confirm", a question icon, the text, and the buttons "&Yes"
// and "&No". It is modal, stays above the stay-on-top login window, and waits for the answer.
// True only for "&Yes"; "&No", Escape or closing the box give false.
bool askConfirmation(const QString& text);

class QWidget;

// A note that waits for nobody: title "Kelvarin note", an information icon, the text and "OK". It
// is not modal and never takes the keyboard (OK is clicked), so the panel, beside which it is shown
// (below `beside`), goes on working while it is up. It is deleted when closed.
QWidget* showNote(const QString& text, QWidget* beside);
