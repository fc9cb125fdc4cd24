/*
 * Decides which bytes the simulated camera writes back and when, using only the times it is given.
 * received queues echoes, answer turns a valid frame into a position answer or a Pelco D general
 * response, and reportsDue adds periodic unasked position reports for each camera seen. All of
 * these go into one time-ordered queue, which due drains up to a given time and next inspects for
 * the caller's wait. No answer starts before the previous answer's last piece, so pieces of two
 * answers never interleave.
 */
#include "kelvarin-sim/Responder.h"

#include <algorithm>
#include <utility>

#include "kelvarin-sim/Units.h"

namespace kelvarin::sim {

namespace {

constexpr std::uint8_t kBroadcast = 0;  // Pelco D: every camera listens, none answers

}  // namespace

// Any axis value the switch does not return for, Zoom included, falls through to the zoom
// conversion.
std::uint16_t rawValue(const Position& p, Axis axis, bool tiltNegative) {
  switch (axis) {
    case Axis::Pan:
      return panToRaw(p.pan);
    case Axis::Tilt:
      return tiltToRaw(p.tilt, tiltNegative);
    case Axis::Zoom:
      break;
  }
  return zoomToRaw(p.zoom);
}

bool Responder::answers(Wire wire, std::uint8_t address) const {
  if (wire == Wire::PelcoD && address == kBroadcast) {
    return false;
  }
  return options_.addresses.empty() ||
         std::find(options_.addresses.begin(), options_.addresses.end(), address) !=
             options_.addresses.end();
}

// Echoes bypass schedule: they go at the time they were read, do not wait for an answer in
// progress and do not move lastEnd_.
void Responder::received(std::span<const std::uint8_t> bytes, double seconds) {
  if (options_.echo && !bytes.empty()) {
    queue_.emplace(seconds, Write{seconds, Bytes(bytes.begin(), bytes.end()), std::nullopt});
  }
}

void Responder::schedule(Reply reply, double at) {
  // lastEnd_ is when the previous answer's last piece goes. Starting no earlier, with equal times
  // kept in insertion order by the multimap, keeps two answers apart. Example: a 7-byte answer at
  // 1.0 with split 3 and gap 0.002 goes as 3 bytes at 1.0, 3 at 1.002 and 1 at 1.004, and lastEnd_
  // becomes 1.004.
  at = std::max(at, lastEnd_);
  const std::size_t piece = options_.split == 0 ? reply.bytes.size() : options_.split;
  // The bytes are copied because reply itself moves into the first piece, the only piece that
  // carries it; an answer with no bytes queues nothing.
  const Bytes whole = reply.bytes;
  std::optional<Reply> first = std::move(reply);
  for (std::size_t from = 0; from < whole.size(); from += piece) {
    const std::size_t to = std::min(whole.size(), from + piece);
    const auto begin = whole.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end = whole.begin() + static_cast<std::ptrdiff_t>(to);
    queue_.emplace(at, Write{at, Bytes(begin, end), std::exchange(first, std::nullopt)});
    lastEnd_ = at;
    if (to < whole.size()) {
      at += options_.splitGap;
    }
  }
}

void Responder::answer(const Frame& frame, CameraBank& bank, double seconds) {
  if (!options_.answer || !frame.valid()) {
    return;
  }
  // Every valid frame updates the speaker record, even for addresses that do not answer, so
  // reports use the wire and address last seen. The first frame starts that camera's report clock
  // one interval later.
  const auto [speaker, added] = speakers_.try_emplace(frame.camera);
  speaker->second.wire = frame.wire;
  speaker->second.address = frame.address;
  if (added) {
    speaker->second.nextReport = seconds + options_.reportEvery;
  }
  if (!answers(frame.wire, frame.address)) {
    return;
  }
  const Command& c = *frame.command;
  // The frame was applied to bank before this call, so this camera exists.
  const Camera* camera = bank.at(frame.camera, seconds);
  double at = seconds + options_.delay;
  // A jitter draw is taken for every frame from an answering address, whether or not anything is
  // then sent, so the same seed and frames give the same delays.
  if (options_.jitter > 0.0) {
    at += std::uniform_real_distribution<double>(0.0, options_.jitter)(random_);
  }
  const bool negative = bank.mount().tiltNegative;
  if (c.kind == Command::Kind::Query) {
    if (options_.muteMoving && camera->aiming()) {
      return;
    }
    // The other camera's answer is scheduled first, so it goes out before the addressed camera's,
    // which schedule then places no earlier.
    if (options_.otherCamera) {
      // Its own position, or where a camera never moved points.
      const std::uint8_t other = *options_.otherCamera;
      const Camera* second = bank.at(cameraNumber(frame.wire, other), seconds);
      const std::uint16_t value =
          rawValue(second ? second->position : Position{}, c.axis, negative);
      schedule({false, frame.wire, other, c.axis, value,
                positionAnswer(frame.wire, other, c.axis, value)},
               at);
    }
    const std::uint16_t value = rawValue(camera->position, c.axis, negative);
    schedule({false, frame.wire, frame.address, c.axis, value,
              positionAnswer(frame.wire, frame.address, c.axis, value)},
             at);
    return;
  }
  // Pelco P has no general response.
  if (frame.wire == Wire::PelcoD && (c.kind == Command::Kind::GoTo || options_.ackAll)) {
    schedule({false, frame.wire, frame.address, std::nullopt, 0,
              generalResponse(frame.address, frame.bytes.back(), options_.ackSum)},
             at);
  }
}

void Responder::reportsDue(CameraBank& bank, double seconds) {
  if (!options_.answer || options_.reportEvery <= 0.0) {
    return;
  }
  for (auto& [number, speaker] : speakers_) {
    // A while rather than an if catches up every report interval passed since the last call, each
    // read at its own due time. A muted or non-answering slot is skipped but still moves
    // nextReport on.
    while (speaker.nextReport <= seconds) {
      const double at = speaker.nextReport;
      speaker.nextReport += options_.reportEvery;
      const Camera* camera = bank.at(number, at);
      if (!answers(speaker.wire, speaker.address) || (options_.muteMoving && camera->aiming())) {
        continue;
      }
      for (const Axis axis : {Axis::Pan, Axis::Tilt, Axis::Zoom}) {
        const std::uint16_t value = rawValue(camera->position, axis, bank.mount().tiltNegative);
        schedule({true, speaker.wire, speaker.address, axis, value,
                  positionAnswer(speaker.wire, speaker.address, axis, value)},
                 at);
      }
    }
  }
}

std::vector<Write> Responder::due(CameraBank& bank, double seconds) {
  // Reports are queued first, so reports due by `seconds` come out in this same call.
  reportsDue(bank, seconds);
  std::vector<Write> out;
  while (!queue_.empty() && queue_.begin()->first <= seconds) {
    out.push_back(std::move(queue_.begin()->second));
    queue_.erase(queue_.begin());
  }
  return out;
}

std::optional<double> Responder::next() const {
  std::optional<double> soonest;
  if (!queue_.empty()) {
    soonest = queue_.begin()->first;
  }
  if (options_.answer && options_.reportEvery > 0.0) {
    for (const auto& [number, speaker] : speakers_) {
      // value_or lets the first speaker's report time start the minimum when the queue is empty.
      soonest = std::min(soonest.value_or(speaker.nextReport), speaker.nextReport);
    }
  }
  return soonest;
}

}  // namespace kelvarin::sim
