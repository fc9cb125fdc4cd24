#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What waits while a serial server has asked the panel to stop sending (RFC 2217 flow control
// suspend), bounded and cut down to what the camera needs when sending resumes: for each camera,
// only the latest move or stop (a Pelco frame states the whole motion, so an older one is
// overtaken), and every other block (presets, AUTO, anything that is not such a frame) in the
// order written.
class HeldFrames {
 public:
  using Bytes = std::vector<std::uint8_t>;

  static constexpr std::size_t kMaxBytes = 4096;

  // False, and nothing kept, when the block would take the held bytes past kMaxBytes.
  bool hold(const std::uint8_t* bytes, std::size_t count);
  // The blocks to send, in order; the holder is empty afterwards.
  std::vector<Bytes> take();
  bool empty() const { return blocks_.empty(); }
  // The held stop frames, in order: what a camera that moved is still owed.
  std::vector<Bytes> stops() const;
  // A whole, well-checked Pelco D or P stop frame (any camera).
  static bool isStop(const Bytes& block);

 private:
  std::vector<Bytes> blocks_;
  std::size_t bytes_ = 0;
};
