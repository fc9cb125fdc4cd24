/*
 * Works out a LineShape from the designer's line settings, and from a shape the number of bits
 * each byte takes on the wire.
 */
#include "serial/LineShape.h"

namespace {

int dataBitsOf(TByteSize size) {
  switch (size) {
    case TByteSize::_5:
      return 5;
    case TByteSize::_6:
      return 6;
    case TByteSize::_7:
      return 7;
    case TByteSize::_8:
      break;
  }
  return 8;
}

}  // namespace

int LineShape::bitsPerByte() const {
  // For example, 7 data bits with even parity and one stop bit gives 1 + 7 + 1 + 1 = 10 bits.
  return 1 + dataBits + (parity == TParity::None ? 0 : 1) + (stopBits == TStopBits::_1 ? 1 : 2);
}

LineShape shapeOf(const TCommLineSettings& s) {
  LineShape shape;
  shape.dataBits = dataBitsOf(s.ByteSize);
  shape.parity = s.Parity;
  shape.stopBits = s.StopBits;
  shape.parityCheck = s.ParityCheck;
  shape.rtsInputFlow = s.RtsControl == TRtsControl::RtsHandshake;
  // An RTS handshake also holds output by CTS, even when Outx_CtsFlow is off.
  shape.ctsOutputFlow = s.Outx_CtsFlow || shape.rtsInputFlow;
  shape.xonXoffOutput = s.Outx_XonXoffFlow;
  shape.xonXoffInput = s.Inx_XonXoffFlow;
  // DTR handshake leaves dtr empty, so the modem line is not driven.
  if (s.DtrControl != TDtrControl::DtrHandshake) {
    shape.dtr = s.DtrControl == TDtrControl::DtrEnable;
  }
  // Any other RTS mode, such as handshake, leaves rts empty.
  if (s.RtsControl == TRtsControl::RtsEnable || s.RtsControl == TRtsControl::RtsDisable) {
    shape.rts = s.RtsControl == TRtsControl::RtsEnable;
  }
  return shape;
}
