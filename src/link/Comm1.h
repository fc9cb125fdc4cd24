#pragma once

#include "serial/TComm.h"

// The designed configuration of the main window's port: "COM1" at 9600 baud, 8N1, no flow
// control on output, XON/XOFF on input, DTR and RTS raised. The port is not opened.
void configureComm1(TComm& comm);

// Choosing a port in the port list ("COM1".."COM6" for list index 0..5), at the current
// BaudRate. Another device is opened before the open port is closed: when it fails, the port
// that works stays open and in use under its name, and ECommsError propagates to the error box.
// The port already open (or any, when none is) is closed and opened again. A network port
// comes up in the background; the old port stays in use until it is up (TComm::SwitchTo).
void selectPort(TComm& comm, int comIndex);

// Choosing a rate in the baud list (index 0..3: 1200, 2400, 4800, 9600). An open port is
// reprogrammed at once; an unknown index does nothing.
void selectBaudRate(TComm& comm, int bpsIndex);
