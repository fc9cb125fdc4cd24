#pragma once

#include <optional>

#include "serial/TComm.h"

// The line settings as every kind of line needs them, worked out once from the designer's
// properties: a device turns them into termios and modem lines, an RFC 2217 line into
// COM-PORT-CONTROL commands. Properties with no counterpart on either (see TCommLineSettings)
// do not appear.
struct LineShape {
  int dataBits = 8;  // 5..8
  TParity parity = TParity::None;
  TStopBits stopBits = TStopBits::_1;
  bool parityCheck = false;
  bool ctsOutputFlow = false;  // output held by CTS (Outx_CtsFlow, or RTS handshake)
  bool rtsInputFlow = false;   // input held back by dropping RTS (RTS handshake)
  bool xonXoffOutput = false;
  bool xonXoffInput = false;
  // Raised or lowered while open; nothing when the modem line is left as it is (handshake and
  // toggle modes, which the flow control above covers or which have no counterpart).
  std::optional<bool> dtr;
  std::optional<bool> rts;

  // Bits on the wire for each byte: start, data, parity, stop (1.5 counted as 2).
  int bitsPerByte() const;
};

LineShape shapeOf(const TCommLineSettings& settings);
