#pragma once

#include <cstdint>
#include <string_view>

#include "command/CommandSet.h"

// One line of the remote-control protocol, parsed. Plain text, one command a line:
//
//   auth TOKEN                       the first line of every connection
//   move DIRECTION [SPEED]           up down left right up-left up-right down-left down-right;
//                                    SPEED 0..64, the speed box's value when absent
//   stop                             ends the move
//   release                          lets go of this client's own move; others' go on
//   zoom tele|wide, focus far|near   held while refreshed, like a move
//   lens stop                        ends a held zoom or focus
//   lens release                     lets go of this client's own zoom or focus
//   preset call|set|clear N          N 0..255
//   preset call NAME                 a named preset of the camera selected (not a number)
//   preset set N NAME                sets the preset and stores its name
//   cameras                          every camera with a name or a named preset
//   auto
//   camera N                         the address list's entry, 1..255
//   protocol NAME                    the protocol list's entry: Pelco-D Pelco-P B01 SL, any case
//   baud N                           the rate list's entry: 1200 2400 4800 9600
//   status
//
// Words are separated by blanks; keywords take any case, the token is taken as written. A
// carriage return before the newline is dropped by the reader, not here.
enum class RemoteVerb : std::uint8_t {
  Auth,
  Move,
  Stop,
  Release,
  Lens,
  LensStop,
  LensRelease,
  Preset,
  Auto,
  Camera,
  Protocol,
  Baud,
  Status,
  Cameras
};

struct RemoteCommand {
  RemoteVerb verb = RemoteVerb::Status;
  Direction direction = Direction::None;  // Move
  bool hasSpeed = false;                  // Move: false takes the speed box's value
  std::uint8_t speed = 0;                 // Move
  LensCommand lens = LensCommand::Stop;   // Lens: Tele, Wide, Far or Near
  PresetAction preset = PresetAction::Call;
  int number = 0;  // Preset: 0..255; Camera: 1..255; Protocol: the list's index; Baud: the rate
  std::string_view token;  // Auth: a view into the parsed line
  std::string_view name;   // Preset call by name, or set with a name: a view into the line
};

// The most a remote speed may be: the speed box's range.
inline constexpr int kMaxRemoteSpeed = 64;
// The longest token `auth` takes; anything longer cannot have been made by kelvarin-passwd.
inline constexpr std::size_t kMaxTokenBytes = 128;

struct RemoteParse {
  bool ok = false;
  RemoteCommand command;
  // Why the line was refused, for the `error` answer: a short phrase, never the line itself.
  std::string_view error;
};

// Parses one line without its newline. Never throws; any byte sequence is either a command or
// an error.
RemoteParse parseRemoteLine(std::string_view line);
