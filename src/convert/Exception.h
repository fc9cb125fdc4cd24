#pragma once

#include <stdexcept>
#include <string>

// Base of the exceptions our handlers may raise. The application's guard catches them at the
// edge of every event handler and shows what() in the error box; what() is UTF-8.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// Raised by StrToInt for text that is not a decimal integer in the signed 32-bit range.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};
