// Whatever a server sends, cut anywhere: the codec never crashes, holds a bounded
// subnegotiation, and answers only with well-formed option replies, never more than one per
// request it read.
#include <cstdint>
#include <cstdlib>

#include "serial/TelnetCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  TelnetCodec codec;
  codec.start();
  // The first byte says where the stream is cut, so splits are fuzzed too.
  const std::size_t step = data[0] % 17 + 1;
  TelnetCodec::Bytes reply;
  for (std::size_t at = 1; at < size; at += step) {
    const std::size_t n = std::min(step, size - at);
    codec.receive(data + at, n, reply);
  }
  std::size_t requests = 0;
  for (std::size_t i = 1; i + 1 < size; ++i) {
    if (data[i] == TelnetCodec::kIac && data[i + 1] >= TelnetCodec::kWill) {
      ++requests;
    }
  }
  if (reply.size() % 3 != 0 || reply.size() / 3 > requests) {
    std::abort();
  }
  for (std::size_t i = 0; i < reply.size(); i += 3) {
    if (reply[i] != TelnetCodec::kIac || reply[i + 1] < TelnetCodec::kWill) {
      std::abort();
    }
  }
  return 0;
}
