// The program: the application, the main window, the login window in front of it, and the
// message loop. The program ends when the main window closes.
#include <QApplication>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "input/keys/KeyboardSettings.h"
#include "input/pad/JoystickSettings.h"
#include "input/pad/SdlControllers.h"
#include "input/remote/RemoteSettings.h"
#include "link/PositionSettings.h"
#include "platform/Application.h"
#include "platform/CameraNames.h"
#include "platform/Credentials.h"
#include "platform/Endings.h"
#include "platform/SafetySettings.h"
#include "platform/Settings.h"
#include "platform/SettingsCheck.h"
#include "platform/StartCamera.h"
#include "serial/CommTrace.h"
#include "serial/PortMap.h"
#include "ui/KnownSettings.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

constexpr int kExitUsage = 2;

void printUsage(std::FILE* to) {
  std::fputs(
      "Usage: kelvarin [--trace]\n"
      "The control panel for a pan-tilt-zoom camera on a serial line (Pelco D and Pelco P).\n"
      "\n"
      "  --trace     print every frame written and every link event on standard error\n"
      "  -h, --help  print this help and exit\n"
      "  --version   print the version and exit\n"
      "\n"
      "Settings: ~/.config/kelvarin/kelvarin.conf, then /etc/xdg/kelvarin/kelvarin.conf\n"
      "(see man kelvarin). Qt's own options, such as -platform, are taken as well.\n",
      to);
}

// Help and version need no display, so they are answered before the application exists.
bool answeredAtOnce(int argc, char** argv, int& status) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      printUsage(stdout);
      status = 0;
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("kelvarin " KELVARIN_VERSION);
      status = 0;
      return true;
    }
  }
  return false;
}

// Qt's own command-line options (QGuiApplication's and QApplication's), and whether each takes
// the next argument as its value.
struct QtOption {
  std::string_view name;
  bool takesValue;
};
constexpr std::array<QtOption, 17> kQtOptions{{
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qmljsdebugger", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"display", true},
    {"geometry", true},
    {"style", true},
    {"stylesheet", true},
    {"reverse", false},
    {"widgetcount", false},
    {"nograb", false},
    {"dograb", false},
}};

// Before the application exists, so that a typing error is refused without a display (Qt
// would abort first, for want of one): every argument is ours or one of Qt's.
bool onlyKnownOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--trace") {
      continue;
    }
    bool known = false;
    if (arg.size() > 1 && arg.front() == '-') {
      arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
      const std::size_t equals = arg.find('=');
      const std::string_view name = arg.substr(0, equals);
      for (const QtOption& option : kQtOptions) {
        if (option.name == name) {
          known = true;
          i += option.takesValue && equals == std::string_view::npos ? 1 : 0;
        }
      }
    }
    if (!known) {
      std::fprintf(stderr, "kelvarin: unknown option %s\n", argv[i]);
      printUsage(stderr);
      return false;
    }
  }
  return true;
}

// What is left once Qt has taken its own options must be ours; a typing error must not open
// a panel that quietly ignored what was asked.
bool onlyOurOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") != 0) {
      std::fprintf(stderr, "kelvarin: unknown option %s\n", argv[i]);
      printUsage(stderr);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int answered = 0;
  if (answeredAtOnce(argc, argv, answered)) {
    return answered;
  }
  if (!onlyKnownOptions(argc, argv)) {
    return kExitUsage;
  }
  // Before the first thread: the ending signals are taken from the event loop, not by default.
  endings::BlockEndingSignals();
  QApplication app(argc, argv);
  if (!onlyOurOptions(argc, argv)) {
    return kExitUsage;
  }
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
  const CamerasOptionsRead cameras = readCamerasOptions(settings);
  const PanelOptionsRead panel = readPanelOptions(settings);
  const PositionOptionsRead position = readPositionOptions(settings);
  TForm1 Form1(PortMap(std::move(settings)).resolver(), nullptr, tracing ? &trace : nullptr);
  // Reported after a port that failed to open, before the login's report: every refused value
  // and every setting the panel does not know, in one box.
  // The names too, read now: what cameras.conf refuses is in the same box, before the login,
  // never later in front of a hold.
  QStringList refused = credentials.notices() + joystick.problems + keyboard.problems +
                        safety.problems + remote.problems + cameras.problems + panel.problems +
                        position.problems;
  if (const QString names = Form1.loadCameraNames(); !names.isEmpty()) {
    refused << names;
  }
  showSettingsReport(refused, findUnknownSettings(Settings::standardFiles(), knownSettings()));
  for (const QString& note : remote.notes) {
    std::fprintf(stderr, "kelvarin: %s\n", qPrintable(note));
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
  if (credentials.usable() && credentials.shippedPassword()) {
    Form1.noteAtLogin(
        QStringLiteral("The shipped login is in force: its password is the well-known default. "
                       "Make a login of your own with kelvarin-passwd --login and put the "
                       "[login] group it prints in %1, in place of any [login] there.")
            .arg(credentials.ownLoginFile()));
  }
  Form1.limitMoves(safety.maxMove);
  Form1.positions().setOptions(position.options);
  Form1.showCamerasAtStart(cameras.showAtStart);
  Form1.startAt(panel.options.startCamera, panel.options.rememberCamera, lastCameraFile());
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
