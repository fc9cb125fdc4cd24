#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <string_view>
#include <utility>

#include "convert/Exception.h"

class QMessageBox;

// The application layer under the two windows: its look, its title, and the top-level
// exception handler every event handler runs inside.
namespace application {

// Pins the widget style (Fusion) so the fixed-size controls look the same on every desktop.
// Call once, after the QApplication exists and before any window is made.
void Initialize();

// The executable's file name without its folder, cut at its first full stop, every letter
// after the first lower-cased: the error box's title.
QString Title();

// Reports a failure in the error box: the message with a full stop appended when it has none,
// the application's title, an error icon and one OK button.
//
// One box is on screen at a time, above every other window, the login window included. The box
// opens from the event loop once the failing handler has ended, and it does not run an event
// loop of its own, so a timer that keeps ticking behind it cannot stack boxes. Reports that
// arrive while a box is open wait their turn, in order; a report whose text is already open or
// waiting is dropped, because the operator has it in front of them already.
// `details`, when not empty, is the box's detailed text.
void ShowException(std::string_view message, std::string_view details = {}) noexcept;

// The box on screen now, or nullptr.
QMessageBox* CurrentErrorBox();

// Runs `then` once no report is open or waiting: at once when there is none, else after the
// last is dismissed. A report waiting is put on screen now, so what failed while the windows
// were made is seen before any window (the start-up port report before the login window).
void AfterErrorBoxes(std::function<void()> then);

// Runs one event handler. An exception from it ends the handler and goes to the error box;
// none ever leaves into Qt's frames.
template <typename Handler>
void guard(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (const Exception& e) {
    ShowException(e.what(), e.details());
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("Unknown exception");
  }
}

}  // namespace application
