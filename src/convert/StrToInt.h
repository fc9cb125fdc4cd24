#pragma once

#include <string_view>

#include "convert/Exception.h"

// Converts decimal text to a signed 32-bit integer: an optional '+' or '-', then one or more
// ASCII digits, nothing else. Anything else (empty text, blanks, fractions, hex, a value out of
// range) raises EConvertError with the message "'<text>' is not a valid integer value".
int StrToInt(std::string_view text);
