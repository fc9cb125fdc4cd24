#pragma once

#include <string>
#include <utility>

#include "convert/Exception.h"

// What went wrong on a line, for callers and tests to ask; the operator reads the text.
enum class CommsErrorKind {
  OpenFailed,    // the name maps to no line, or the line is absent, busy or cannot be reached
  NotATerminal,  // the name is a path, but not of a terminal device
  Lost,          // a line that was open failed for good
};

// Raised by TComm and reported in the error box. The texts are fixed because the operator sees
// them as they are; a line that can fail in other ways gives one of these kinds and its text.
class ECommsError : public Exception {
 public:
  explicit ECommsError(CommsErrorKind kind) : ECommsError(kind, defaultText(kind)) {}
  ECommsError(CommsErrorKind kind, const std::string& message) : Exception(message), kind_(kind) {}
  ECommsError(CommsErrorKind kind, const std::string& message, std::string details)
      : Exception(message, std::move(details)), kind_(kind) {}
  // A line's failure with its fixed text, and why in the system's words as the details.
  static ECommsError because(CommsErrorKind kind, const std::string& reason) {
    return {kind, defaultText(kind), reason};
  }

  CommsErrorKind kind() const { return kind_; }

  static const char* defaultText(CommsErrorKind kind);

 private:
  CommsErrorKind kind_;
};

namespace comms_error {
inline constexpr const char* kOpenFailed = "Error opening serial port";
inline constexpr const char* kNotACommHandle = "File handle is not a comm handle ";
// Shown once when an open line fails for good; the line then comes back by itself.
inline constexpr const char* kPortLost =
    "The serial port was lost. It opens again by itself when it returns, or choose it in the "
    "port list";
}  // namespace comms_error

inline const char* ECommsError::defaultText(CommsErrorKind kind) {
  switch (kind) {
    case CommsErrorKind::NotATerminal:
      return comms_error::kNotACommHandle;
    case CommsErrorKind::Lost:
      return comms_error::kPortLost;
    case CommsErrorKind::OpenFailed:
      break;
  }
  return comms_error::kOpenFailed;
}
