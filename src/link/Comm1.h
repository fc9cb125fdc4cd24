#pragma once

#include "platform/TComm.h"

// The designed configuration of the main window's port: "COM1" at 9600 baud, 8N1, no flow
// control on output, XON/XOFF on input, DTR and RTS raised. The port is not opened.
void configureComm1(TComm& comm);

// Choosing a port in the port list: closes the open port, stores "COM1".."COM6" for list index
// 0..5 and opens it at the current BaudRate. On failure the new name stays stored, the port
// stays closed (frames are dropped) and ECommsError propagates to the error box.
void selectPort(TComm& comm, int comIndex);

// Choosing a rate in the baud list (index 0..3: 1200, 2400, 4800, 9600). An open port is
// reprogrammed at once; an unknown index does nothing.
void selectBaudRate(TComm& comm, int bpsIndex);
