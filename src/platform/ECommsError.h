#pragma once

#include "platform/Exception.h"

// Raised by TComm::Open. The message says which step failed; the texts are fixed because the
// error box shows them to the operator as they are.
class ECommsError : public Exception {
 public:
  using Exception::Exception;
};

namespace comms_error {
inline constexpr const char* kOpenFailed = "Error opening serial port";
inline constexpr const char* kNotACommHandle = "File handle is not a comm handle ";
inline constexpr const char* kBufferSetup = "Cannot setup comm buffer";
inline constexpr const char* kCreateEvent = "Unable to create event";
inline constexpr const char* kCreateReadThread = "Unable to create read thread";
inline constexpr const char* kCreateWriteThread = "Unable to create write thread";
}  // namespace comms_error
