#pragma once

#include <array>
#include <optional>
#include <string_view>

// The two lists a camera must be matched in, by index as the panel's lists hold them: the
// protocol list ("Pelco-D", "Pelco-P", "B01", "SL") and the rate list (1200 to 9600 baud).
inline constexpr std::array<std::string_view, 4> kProtocolNames{"Pelco-D", "Pelco-P", "B01", "SL"};
inline constexpr std::array<int, 4> kBaudRates{1200, 2400, 4800, 9600};

// The caption of protocol `index`; "none" out of range.
std::string_view protocolName(int index);
// The index of the protocol named `name` (any case), or nothing.
std::optional<int> protocolIndexNamed(std::string_view name);
// The index of `rate` in the rate list, or nothing.
std::optional<int> baudIndexOf(int rate);
