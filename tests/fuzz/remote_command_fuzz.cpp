// The remote-control parser against any bytes: it never crashes, always answers, and what it
// accepts is a command it can name again within the ranges the panel takes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "input/remote/RemoteCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const RemoteParse p = parseRemoteLine(line);
  if (!p.ok) {
    if (p.error.empty()) {
      std::abort();
    }
    return 0;
  }
  const RemoteCommand& c = p.command;
  switch (c.verb) {
    case RemoteVerb::Move:
      if (c.direction == Direction::None || (c.hasSpeed && c.speed > kMaxRemoteSpeed)) {
        std::abort();
      }
      break;
    case RemoteVerb::Camera:
      if (c.number < 1 || c.number > 255) {
        std::abort();
      }
      break;
    case RemoteVerb::Preset:
      if (c.number < 0 || c.number > 255) {
        std::abort();
      }
      break;
    case RemoteVerb::Lens:
      if (c.lens != LensCommand::Tele && c.lens != LensCommand::Wide &&
          c.lens != LensCommand::Far && c.lens != LensCommand::Near) {
        std::abort();
      }
      break;
    case RemoteVerb::Auth: {
      // The token is a view into the line itself, printable and bounded.
      const char* begin = c.token.data();
      if (c.token.empty() || c.token.size() > kMaxTokenBytes || begin < line.data() ||
          begin + c.token.size() > line.data() + line.size()) {
        std::abort();
      }
      for (const char ch : c.token) {
        if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7F) {
          std::abort();
        }
      }
      break;
    }
    default:
      break;
  }
  return 0;
}
