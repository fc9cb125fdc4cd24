#pragma once

#include <QString>

// The baud list ("1200", "2400", "4800", "9600") and the port list act by index.
// Unknown indexes give 0 and an empty name, which the callers ignore.
int baudRateForIndex(int index);
QString commNameForIndex(int index);  // 0..5 give "COM1".."COM6"
