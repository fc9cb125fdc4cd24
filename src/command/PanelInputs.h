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

// What an input other than the window's own controls may change on the panel.
class PanelChoices {
 public:
  virtual ~PanelChoices() = default;
  // Selects address-list entry `index` (0 is "1") exactly as choosing it in the list does, so
  // a move under way is stopped on the old camera first.
  virtual void chooseAddress(int index) = 0;
  // Selects protocol-list entry `index` (CameraLists' order), and the rate-list entry of `rate`
  // baud, as choosing them there does: a move under way stops first, at the old settings.
  // Out of range, or a rate the list has not, does nothing.
  virtual void chooseProtocol(int index) = 0;
  virtual void chooseBaudRate(int rate) = 0;
};
