// The other process of the exclusion tests: opens the device named on the command line with
// TComm, prints "opened" or the error text on one line, holds the port until its standard
// input closes, then closes it and exits.
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>

#include "serial/TComm.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("usage: comm_holder DEVICE\n", stderr);
    return 2;
  }
  TComm comm;
  comm.setPortResolver([](const QString& name) { return name; });
  comm.setCommName(QString::fromLocal8Bit(argv[1]));
  try {
    comm.Open();
    std::puts("opened");
  } catch (const ECommsError& e) {
    std::printf("%s\n", e.what());
  }
  std::fflush(stdout);

  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  comm.Close();
  return 0;
}
