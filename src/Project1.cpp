// The program: the application, the main window, the login window in front of it, and the
// message loop. The program ends when the main window closes.
#include <QApplication>
#include <utility>

#include "input/JoystickSettings.h"
#include "input/SdlControllers.h"
#include "platform/Application.h"
#include "platform/Credentials.h"
#include "platform/PortMap.h"
#include "platform/Settings.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  application::Initialize();

  // The settings are read once; the port map keeps them for the ports chosen later.
  Settings settings = Settings::standard();
  const LoginCredentials credentials = LoginCredentials::load(settings);
  const JoystickOptionsRead joystick = readJoystickOptions(settings);
  for (const QString& problem : joystick.problems) {
    application::ShowException(problem.toStdString());
  }
  TForm1 Form1(PortMap(std::move(settings)).resolver());
  if (joystick.options.enabled) {
    Form1.attachController(std::make_unique<SdlControllers>(), joystick.options.stick);
  }
  TForm2 Form2(Form1, LoginCheck::from(credentials));
  Form1.show();
  return QApplication::exec();
}
