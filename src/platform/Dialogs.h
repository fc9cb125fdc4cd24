#pragma once

#include <QString>

// The confirmation question: title "Confirm", a question icon, the text, and the buttons "&Yes"
// and "&No". It is modal, stays above the stay-on-top login window, and waits for the answer.
// True only for "&Yes"; "&No", Escape or closing the box give false.
bool askConfirmation(const QString& text);
