// The program: the application, the main window, the login window in front of it, and the
// message loop. The program ends when the main window closes.
#include <QApplication>

#include "platform/Application.h"
#include "platform/Credentials.h"
#include "platform/PortMap.h"
#include "platform/Settings.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  application::Initialize();

  // The settings are read once; the port map keeps them for the ports chosen later. The login
  // is one group from one file, a system file's first.
  const LoginCredentials credentials = LoginCredentials::load(LoginFiles::standard());
  TForm1 Form1(PortMap(Settings::standard()).resolver());
  TForm2 Form2(Form1, LoginCheck::from(credentials));
  // A port that failed to open is reported first; the windows follow once it is dismissed.
  application::AfterErrorBoxes([&Form1] { Form1.show(); });
  return QApplication::exec();
}
