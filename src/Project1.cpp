// The program: the application, the main window, the login window in front of it, and the
// message loop. The program ends when the main window closes.
#include <QApplication>
#include <QDir>

#include "platform/Application.h"
#include "platform/Credentials.h"
#include "platform/Settings.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

namespace {

// "COM1".."COM6" to a device: the [ports] entry when there is one, /dev/ttyS(n-1) otherwise.
// Any other name, or a relative path, opens nothing.
TComm::PortResolver portsFrom(const Settings& settings) {
  QHash<QString, QString> mapped;
  for (int n = 1; n <= 6; ++n) {
    const QString name = QStringLiteral("COM%1").arg(n);
    const QVariant entry = settings.value(QStringLiteral("ports/") + name);
    mapped.insert(name, entry.isValid() ? entry.toString().trimmed()
                                        : QStringLiteral("/dev/ttyS%1").arg(n - 1));
  }
  return [mapped](const QString& commName) {
    const QString path = mapped.value(commName);
    return QDir::isAbsolutePath(path) ? path : QString();
  };
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  application::Initialize();

  const Settings settings = Settings::standard();
  TForm1 Form1(portsFrom(settings));
  TForm2 Form2(Form1, LoginCheck::from(LoginCredentials::load(settings)));
  Form1.show();
  return QApplication::exec();
}
