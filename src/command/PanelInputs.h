#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// What the camera operations read from the panel, at the moment they run: the two list
// selections and the texts of the preset and speed boxes (UTF-8). The main window implements
// it; tests use a plain struct.
class PanelInputs {
 public:
  virtual ~PanelInputs() = default;
  virtual int protocolIndex() const = 0;
  virtual int addressIndex() const = 0;
  virtual std::string presetText() const = 0;
  virtual std::string speedText() const = 0;
};

// Where finished frames go. write() copies the bytes before it returns and reports whether
// they were queued for the line; the operations do not act on the answer.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};
