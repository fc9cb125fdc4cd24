#pragma once

// The raw values a camera tells its position in, against the model's degrees and percent:
//
//   pan   0..35999  hundredths of a degree
//   tilt  0..9000   hundredths of a degree below the horizon; above it 36000 - hundredths
//                   (a camera that counts tilt the other way swaps the two)
//   zoom  0..65535  of the lens's range, wide to tele
#include <cstdint>

namespace kelvarin::sim {

// Pan in degrees [0, 360).
std::uint16_t panToRaw(double degrees);
double panFromRaw(std::uint16_t raw);
// Tilt in degrees, up positive, [-90, 90]. `negative`: the camera counts up where others count
// down.
std::uint16_t tiltToRaw(double degrees, bool negative);
double tiltFromRaw(std::uint16_t raw, bool negative);
// Zoom in percent of the range [0, 100].
std::uint16_t zoomToRaw(double percent);
double zoomFromRaw(std::uint16_t raw);

}  // namespace kelvarin::sim
