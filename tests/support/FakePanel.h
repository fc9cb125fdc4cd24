#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "command/PanelInputs.h"

// Panel selections as plain fields, for driving the camera operations without a window.
struct FakePanel : PanelInputs {
  int protocol = 1;  // Pelco-P, as the panel starts
  int address = 0;   // entry "1"
  std::string preset = "1";
  std::string speed = "32";
  int speedReads = 0;

  int protocolIndex() const override { return protocol; }
  int addressIndex() const override { return address; }
  std::string presetText() const override { return preset; }
  std::string speedText() const override {
    ++const_cast<FakePanel*>(this)->speedReads;
    return speed;
  }
};

using Bytes = std::vector<std::uint8_t>;

// Keeps a copy of every frame written.
struct CapturingSink : FrameSink {
  std::vector<Bytes> frames;
  bool write(std::span<const std::uint8_t> bytes) override {
    frames.emplace_back(bytes.begin(), bytes.end());
    return true;
  }
};

// A line that can go down: frames written meanwhile are refused, as TComm refuses them.
struct FailingLine : FrameSink {
  bool up = true;
  std::vector<Bytes> frames;
  bool write(std::span<const std::uint8_t> bytes) override {
    if (up) {
      frames.emplace_back(bytes.begin(), bytes.end());
    }
    return up;
  }
  std::vector<Bytes> take() { return std::exchange(frames, {}); }
};
