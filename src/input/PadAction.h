#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a control of the operator's (a controller's button, a key) does beyond moving: the
// vocabulary the controller and the keyboard share, and the settings' words for it. Pure.

// A preset call, AUTO and a camera choice act on the press only; zoom and focus last while the
// control is held and stop at its release, as the panel's hold buttons do.
enum class PadCommand : std::uint8_t {
  None,
  CallPreset,
  Auto,
  Tele,
  Wide,
  Far,
  Near,
  NextCamera,
  PreviousCamera,
};

struct PadAction {
  PadCommand command = PadCommand::None;
  std::uint8_t preset = 0;  // for CallPreset
  friend bool operator==(const PadAction&, const PadAction&) = default;
};

// The words of an action as the settings write it: "preset N" (0..255), "auto", "zoom tele",
// "zoom wide", "focus far", "focus near", "camera next", "camera previous", "none"; any case,
// words apart by any spaces. Anything else: empty.
std::optional<PadAction> parsePadAction(std::string_view text);
// The action in those words, as a report names a default.
std::string padActionText(const PadAction& action);
inline constexpr std::string_view kPadActionWords =
    "preset N, auto, zoom tele|wide, focus far|near, camera next|previous or none";

bool isHoldCommand(PadCommand command);

// The address list's entries "1" to "255" by index 0 to 254. camera next/previous choose the
// neighbour of `current`, with no wrap: empty at either end (and for any other command).
inline constexpr int kLastAddressIndex = 254;
std::optional<int> neighbourAddress(int current, PadCommand command);
