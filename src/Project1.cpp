// The program: the application, the main window, the login window in front of it, and the
// message loop. The program ends when the main window closes.
#include <QApplication>
#include <utility>

#include "platform/Application.h"
#include "platform/CommTrace.h"
#include "platform/Credentials.h"
#include "platform/PortMap.h"
#include "platform/Settings.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  application::Initialize();

  // `--trace`: every frame written and every link event, on standard error.
  StreamTrace trace(stderr);
  const bool tracing = QCoreApplication::arguments().contains(QStringLiteral("--trace"));

  // The settings are read once; the port map keeps them for the ports chosen later.
  Settings settings = Settings::standard();
  const LoginCredentials credentials = LoginCredentials::load(settings);
  TForm1 Form1(PortMap(std::move(settings)).resolver(), nullptr, tracing ? &trace : nullptr);
  TForm2 Form2(Form1, LoginCheck::from(credentials));
  Form1.show();
  return QApplication::exec();
}
