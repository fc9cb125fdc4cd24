#pragma once

#include "command/PanelInputs.h"
#include "serial/TComm.h"

// The write operation the camera commands use: frames go to Comm1.
class CommSink : public FrameSink {
 public:
  explicit CommSink(TComm& comm) : comm_(comm) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    return comm_.Write(bytes.data(), bytes.size());
  }

 private:
  TComm& comm_;
};
