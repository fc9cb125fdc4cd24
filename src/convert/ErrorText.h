#pragma once

#include <string>
#include <string_view>

// The error box's text: the exception's message with a full stop appended when it has none.
std::string errorBoxText(std::string_view message);

// The application's title as the error box shows it: the executable's file name without its
// folder, cut at its first full stop, every letter after the first lower-cased.
// "/opt/x/PTZ.Panel.bin" gives "Ptz"; "/usr/bin/kelvarin" gives "kelvarin".
std::string applicationTitle(std::string_view executablePath);
