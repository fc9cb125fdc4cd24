#pragma once

#include <stdexcept>
#include <string>
#include <utility>

// Base of the exceptions our handlers may raise. The application's guard catches them at the
// edge of every event handler and shows what() in the error box; what() is UTF-8.
// `details`, when given, is what the box shows under "Show Details...": what failed and why, in
// words for whoever sets the panel up, beside the fixed sentence the operator reads.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  Exception(const std::string& message, std::string details)
      : std::runtime_error(message), details_(std::move(details)) {}

  const std::string& details() const { return details_; }

 private:
  std::string details_;
};

// Raised by StrToInt for text that is not a decimal integer in the signed 32-bit range.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};
