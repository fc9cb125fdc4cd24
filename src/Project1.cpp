// The program: the application, the main window, the login window in front of it, and the
// message loop. The program ends when the main window closes.
#include <QApplication>
#include <memory>
#include <utility>

#include "input/JoystickSettings.h"
#include "input/KeyboardSettings.h"
#include "input/RemoteSettings.h"
#include "input/SdlControllers.h"
#include "platform/Application.h"
#include "platform/Credentials.h"
#include "platform/Endings.h"
#include "platform/SafetySettings.h"
#include "platform/Settings.h"
#include "serial/CommTrace.h"
#include "serial/PortMap.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

int main(int argc, char** argv) {
  // Before the first thread: the ending signals are taken from the event loop, not by default.
  endings::BlockEndingSignals();
  QApplication app(argc, argv);
  application::Initialize();

  // `--trace`: every frame written and every link event, on standard error.
  StreamTrace trace(stderr);
  const bool tracing = QCoreApplication::arguments().contains(QStringLiteral("--trace"));

  // The settings are read once; the port map keeps them for the ports chosen later. The login
  // is one group from one file, a system file's first.
  const LoginFiles loginFiles = LoginFiles::standard();
  const LoginCredentials credentials = LoginCredentials::load(loginFiles);
  // Remote control is one group from one file too, so a user cannot open a socket the
  // administrator did not.
  const RemoteOptionsRead remote = readRemoteOptions(loginFiles);
  Settings settings = Settings::standard();
  const JoystickOptionsRead joystick = readJoystickOptions(settings);
  const KeyboardOptionsRead keyboard = readKeyboardOptions(settings);
  const SafetyOptionsRead safety = readSafetyOptions(settings);
  TForm1 Form1(PortMap(std::move(settings)).resolver(), nullptr, tracing ? &trace : nullptr);
  // Reported after a port that failed to open, before the login's report.
  for (const QString& problem :
       joystick.problems + keyboard.problems + safety.problems + remote.problems) {
    application::ShowException(problem.toStdString());
  }
  if (remote.options.listens()) {
    QString why;
    if (!Form1.attachRemote(remote.options, &why)) {
      application::ShowException(QStringLiteral("Remote control cannot listen on %1 port %2: %3")
                                     .arg(remote.options.address.toString())
                                     .arg(remote.options.port)
                                     .arg(why)
                                     .toStdString());
    }
  }
  Form1.limitMoves(safety.maxMove);
  if (joystick.options.enabled) {
    Form1.attachController(std::make_unique<SdlControllers>(), joystick.options.stick,
                           joystick.options.buttons);
  }
  if (keyboard.options.enabled) {
    Form1.attachKeyboard(keyboard.options.keys);
  }
  TForm2 Form2(Form1, LoginCheck::from(credentials));
  // A signal ends the panel in every state, behind the login window too: what moves stops, then
  // the windows close without a question and the port drains and closes. A second signal meanwhile
  // ends the process at once.
  int endedBy = 0;
  endings::OnEndingSignal([&Form1, &endedBy](int signal) {
    endedBy = signal;
    Form1.EndUnchosen([] { endings::ExitAtOnceOnSignal(); });
    // Qt's quit asks every window first, and a box still open may refuse; this does not ask.
    QCoreApplication::exit(0);
  });
  // Qt's X11 plugin calls exit() when the display connection breaks; stop the camera first.
  const endings::LastWordsAtExit lastStop([&Form1] { Form1.StopBeforeExit(); });

  // A port that failed to open is reported first; the windows follow once it is dismissed.
  application::AfterErrorBoxes([&Form1] { Form1.show(); });
  const int status = QApplication::exec();
  return endedBy != 0 ? 128 + endedBy : status;
}
