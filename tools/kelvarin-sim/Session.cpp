/*
 * Turns the decoder's events into report lines, either readable text or one JSON object per line.
 * Session::feed hands the raw bytes to the responder, then lets the decoder split them into frames
 * and noise, and report formats those events in stream order. For each valid frame, frameLine
 * applies the command to the camera bank, asks the responder to answer, and only then reads the
 * camera back, so the printed state is the state after the command. commandWord, commandFlags and
 * describe turn a Command into words for scripts or text for an operator, and replyLine and
 * noiseLine format what is written back and what was discarded.
 */
#include "kelvarin-sim/Session.h"

#include <cstdio>

namespace kelvarin::sim {

namespace {

std::string number(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Builds one JSON object, fields in the order they are added.
class JsonObject {
 public:
  // The first call opens the brace and each later call adds a comma. The value goes in as it is,
  // so it must already be valid JSON: a number, a quoted string, an array or an object. Returns
  // *this so calls chain.
  JsonObject& raw(std::string_view key, std::string_view value) {
    text_ += text_.empty() ? "{" : ",";
    text_ += quoted(key);
    text_ += ':';
    text_ += value;
    return *this;
  }
  JsonObject& str(std::string_view key, std::string_view value) { return raw(key, quoted(value)); }
  JsonObject& num(std::string_view key, long value) { return raw(key, std::to_string(value)); }
  JsonObject& boolean(std::string_view key, bool value) {
    return raw(key, value ? "true" : "false");
  }
  std::string done() const { return text_.empty() ? "{}" : text_ + "}"; }

 private:
  std::string text_;
};

// Builds the "state" object: each axis position to three decimals, whether the camera is moving,
// the numbers of the stored presets in the order camera.presets yields them, and autoCount.
// Presets 1 and 5 give "[1,5]".
std::string stateJson(const Camera& camera) {
  std::string presets = "[";
  for (const auto& [n, position] : camera.presets) {
    // Appended piece by piece: no temporary string is built in front of another.
    if (presets.size() > 1) {
      presets += ',';
    }
    presets += std::to_string(n);
  }
  presets += "]";
  const Position& p = camera.position;
  return JsonObject()
      .raw("pan", number("%.3f", p.pan))
      .raw("tilt", number("%.3f", p.tilt))
      .raw("zoom", number("%.3f", p.zoom))
      .raw("focus", number("%.3f", p.focus))
      .raw("iris", number("%.3f", p.iris))
      .boolean("moving", camera.moving())
      .raw("presets", presets)
      .num("autoCount", camera.autoCount)
      .done();
}

const char* panWord(int pan) {
  return pan > 0 ? "pan-right" : "pan-left";
}
const char* tiltWord(int tilt) {
  return tilt > 0 ? "tilt-up" : "tilt-down";
}

}  // namespace

// Two upper-case hex digits per byte, with a single space between bytes and none in front. Each
// piece fits the 4-byte buffer: space, two digits and the terminator. An empty span gives an empty
// string.
std::string hexText(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (const std::uint8_t b : bytes) {
    char text[4];
    std::snprintf(text, sizeof text, out.empty() ? "%02X" : " %02X", b);
    out += text;
  }
  return out;
}

std::vector<std::string> commandFlags(const Command& c) {
  std::vector<std::string> flags;
  if (c.kind != Command::Kind::Move) {
    return flags;
  }
  if (c.pan != 0) {
    flags.emplace_back(panWord(c.pan));
  }
  if (c.tilt != 0) {
    flags.emplace_back(tiltWord(c.tilt));
  }
  if (c.zoom != 0) {
    flags.emplace_back(c.zoom > 0 ? "zoom-tele" : "zoom-wide");
  }
  if (c.focus != 0) {
    flags.emplace_back(c.focus > 0 ? "focus-far" : "focus-near");
  }
  if (c.iris != 0) {
    flags.emplace_back(c.iris > 0 ? "iris-open" : "iris-close");
  }
  return flags;
}

// Non-move kinds map straight to a word. For a Move, the flags decide: none is "stop", one is that
// flag, and pan plus tilt together join into a diagonal. Any pair or more that includes a lens
// axis is "move". Pan -1 with tilt +1 gives {"pan-left","tilt-up"} and so "pan-left-tilt-up",
// while pan +1 with zoom +1 gives "move".
std::string commandWord(const Command& c) {
  switch (c.kind) {
    case Command::Kind::PresetSet:
      return "preset-set";
    case Command::Kind::PresetCall:
      return "preset-call";
    case Command::Kind::PresetClear:
      return "preset-clear";
    case Command::Kind::Query:
      return std::string("query-") + axisName(c.axis);
    case Command::Kind::GoTo:
      return std::string("goto-") + axisName(c.axis);
    case Command::Kind::Move:
      break;
  }
  const std::vector<std::string> flags = commandFlags(c);
  if (flags.empty()) {
    return "stop";
  }
  const bool lens = c.zoom != 0 || c.focus != 0 || c.iris != 0;
  if (flags.size() == 1) {
    return flags.front();
  }
  // With two or more flags and no lens axis, the flags can only be pan and tilt, in that order.
  if (!lens) {
    return flags[0] + "-" + flags[1];  // a diagonal: "pan-left-tilt-up"
  }
  return "move";
}

// Preset kinds print the preset number and, from the outcome, whether a called preset was stored
// or a cleared one was an auto preset. A Move lists each moving axis joined by ", ", with speeds
// only for pan and tilt: pan left at 32 with zoom tele reads "pan left 32, zoom tele".
std::string describe(const Command& c, const Outcome& outcome) {
  const std::string n = std::to_string(c.preset);
  switch (c.kind) {
    case Command::Kind::PresetSet:
      return "set preset " + n;
    case Command::Kind::PresetCall:
      return "go to preset " + n + (outcome.presetFound ? "" : " (not stored)");
    case Command::Kind::PresetClear:
      return "clear preset " + n + (outcome.isAuto ? " (auto)" : "");
    case Command::Kind::Query:
      return std::string("ask ") + axisName(c.axis) + " position";
    case Command::Kind::GoTo:
      return std::string("go to ") + axisName(c.axis) + " " + std::to_string(c.value);
    case Command::Kind::Move:
      break;
  }
  std::vector<std::string> parts;
  if (c.pan != 0) {
    parts.push_back((c.pan > 0 ? "pan right " : "pan left ") + std::to_string(c.panSpeed));
  }
  if (c.tilt != 0) {
    parts.push_back((c.tilt > 0 ? "tilt up " : "tilt down ") + std::to_string(c.tiltSpeed));
  }
  if (c.zoom != 0) {
    parts.emplace_back(c.zoom > 0 ? "zoom tele" : "zoom wide");
  }
  if (c.focus != 0) {
    parts.emplace_back(c.focus > 0 ? "focus far" : "focus near");
  }
  if (c.iris != 0) {
    parts.emplace_back(c.iris > 0 ? "iris open" : "iris close");
  }
  if (parts.empty()) {
    return "stop";
  }
  std::string out;
  for (const std::string& part : parts) {
    out += (out.empty() ? "" : ", ") + part;
  }
  return out;
}

// The responder receives the bytes before the decoder's frames are reported, so any answer calls
// frameLine makes for these bytes come after received.
std::vector<std::string> Session::feed(std::span<const std::uint8_t> bytes, double seconds,
                                       std::string_view clock) {
  responder_.received(bytes, seconds);
  return report(decoder_.feed(bytes), seconds, clock);
}

std::vector<std::string> Session::flush(double seconds, std::string_view clock) {
  return report(decoder_.flush(), seconds, clock);
}

std::vector<std::string> Session::report(const std::vector<Event>& events, double seconds,
                                         std::string_view clock) {
  std::vector<std::string> lines;
  lines.reserve(events.size());
  for (const Event& event : events) {
    if (const auto* frame = std::get_if<Frame>(&event)) {
      lines.push_back(frameLine(*frame, seconds, clock));
    } else {
      lines.push_back(noiseLine(std::get<Noise>(event), seconds, clock));
    }
  }
  return lines;
}

// Only a valid frame changes state. The command is applied first, the responder then answers from
// the updated bank, and the camera is read last. For an invalid frame, outcome stays default and
// camera stays null, and neither output form reads them on that path.
std::string Session::frameLine(const Frame& frame, double seconds, std::string_view clock) {
  Outcome outcome;
  const Camera* camera = nullptr;
  if (frame.valid()) {
    outcome = cameras_.apply(frame.camera, *frame.command, seconds);
    responder_.answer(frame, cameras_, seconds);
    camera = cameras_.at(frame.camera, seconds);
  }
  const std::string bytes = hexText(frame.bytes);
  if (!options_.json) {
    std::string line = std::string(clock) + " " + wireName(frame.wire) + " cam " +
                       std::to_string(frame.camera) + ": ";
    if (frame.valid()) {
      line += describe(*frame.command, outcome);
      if (options_.hex) {
        line += " [" + bytes + "]";
      }
    } else {
      line += "INVALID " + frame.error + " [" + bytes + "]";
    }
    return line;
  }
  // Every frame gets the common fields first. A Move then adds its flags and both speeds, a GoTo
  // adds its value, a Query adds nothing, and the three preset kinds add the preset number.
  JsonObject json;
  json.raw("t", number("%.6f", seconds))
      .str("kind", "frame")
      .str("protocol", wireName(frame.wire))
      .num("cam", frame.camera)
      .num("address", frame.address);
  if (frame.valid()) {
    const Command& c = *frame.command;
    json.str("command", commandWord(c));
    if (c.kind == Command::Kind::Move) {
      std::string flags = "[";
      for (const std::string& flag : commandFlags(c)) {
        if (flags.size() > 1) {
          flags += ',';
        }
        flags += quoted(flag);
      }
      json.raw("flags", flags + "]").num("pan", c.panSpeed).num("tilt", c.tiltSpeed);
    } else if (c.kind == Command::Kind::GoTo) {
      json.num("value", c.value);
    } else if (c.kind != Command::Kind::Query) {
      json.num("preset", c.preset);
      // found is reported for call and clear but not for set, and auto only for clear.
      if (c.kind != Command::Kind::PresetSet) {
        json.boolean("found", outcome.presetFound);
      }
      if (c.kind == Command::Kind::PresetClear) {
        json.boolean("auto", outcome.isAuto);
      }
    }
  } else {
    json.str("command", "invalid");
  }
  json.str("bytes", bytes).boolean("valid", frame.valid());
  if (frame.valid()) {
    json.raw("state", stateJson(*camera));
  } else {
    json.str("error", frame.error);
  }
  return json.done();
}

// The camera number comes from the wire address by the same rule as for frames. Unasked replies
// read "reports" (JSON kind "report"), while answers read "answers". A reply without an axis is an
// acknowledgement.
std::string Session::replyLine(const Reply& reply, double seconds, std::string_view clock) const {
  const int camera = cameraNumber(reply.wire, reply.address);
  const std::string bytes = hexText(reply.bytes);
  if (!options_.json) {
    std::string line = std::string(clock) + " " + wireName(reply.wire) + " cam " +
                       std::to_string(camera) + (reply.unasked ? " reports: " : " answers: ");
    if (reply.axis) {
      line += std::string(axisName(*reply.axis)) + " " + std::to_string(reply.value);
    } else {
      line += "acknowledged";
    }
    return line + " [" + bytes + "]";
  }
  JsonObject json;
  json.raw("t", number("%.6f", seconds))
      .str("kind", reply.unasked ? "report" : "answer")
      .str("protocol", wireName(reply.wire))
      .num("cam", camera)
      .num("address", reply.address)
      .str("reply", reply.axis ? axisName(*reply.axis) : "ack");
  if (reply.axis) {
    json.num("value", reply.value);
  }
  return json.str("bytes", bytes).done();
}

std::string Session::noiseLine(const Noise& noise, double seconds, std::string_view clock) const {
  const std::string bytes = hexText(noise.bytes);
  if (!options_.json) {
    return std::string(clock) + " noise: " + noise.reason + ", " +
           std::to_string(noise.bytes.size()) + " bytes [" + bytes + "]";
  }
  return JsonObject()
      .raw("t", number("%.6f", seconds))
      .str("kind", "noise")
      .str("bytes", bytes)
      .boolean("valid", false)
      .str("error", noise.reason)
      .done();
}

}  // namespace kelvarin::sim
