/*
 * Gives the main port its name, rate and line settings without opening it, and turns list indexes
 * into a port switch or a rate change.
 */
#include "link/Comm1.h"

#include "link/LinkLists.h"

void configureComm1(TComm& comm) {
  TCommLineSettings line;
  line.ByteSize = TByteSize::_8;
  line.Parity = TParity::None;
  line.StopBits = TStopBits::_1;
  line.ParityCheck = false;
  line.Outx_CtsFlow = false;
  line.Outx_DsrFlow = false;
  line.DtrControl = TDtrControl::DtrEnable;
  line.DsrSensitivity = false;
  line.TxContinueOnXoff = true;
  line.Outx_XonXoffFlow = false;
  line.Inx_XonXoffFlow = true;
  line.ReplaceWhenParityError = false;
  line.IgnoreNullChar = false;
  line.RtsControl = TRtsControl::RtsEnable;
  line.XonLimit = 500;
  line.XoffLimit = 500;
  line.XonChar = 0x11;
  line.XoffChar = 0x13;
  line.ReplacedChar = 0x00;
  line.ReadIntervalTimeout = 100;
  line.ReadTotalTimeoutMultiplier = 0;
  line.ReadTotalTimeoutConstant = 0;
  line.WriteTotalTimeoutMultiplier = 0;
  line.WriteTotalTimeoutConstant = 0;

  comm.setCommName(QStringLiteral("COM1"));
  comm.setBaudRate(9600);
  // The line settings are applied last, after the name and the rate.
  comm.setLineSettings(line);
}

void selectPort(TComm& comm, int comIndex) {
  comm.SwitchTo(commNameForIndex(comIndex));
}

void selectBaudRate(TComm& comm, int bpsIndex) {
  const int rate = baudRateForIndex(bpsIndex);
  // A rate of 0 comes from an index outside the table, such as -1; the current rate is left
  // unchanged.
  if (rate > 0) {
    comm.setBaudRate(rate);
  }
}
