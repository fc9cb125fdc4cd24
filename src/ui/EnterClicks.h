#pragma once

class QAbstractButton;

// Return and Enter on the focused button press it exactly as the space bar does: down on the
// key's press, clicked on its release, an auto-repeated key ignored. For the buttons that act
// on a click (presets, the login window's two); the hold buttons take no keys at all.
void clickOnEnter(QAbstractButton* button);
