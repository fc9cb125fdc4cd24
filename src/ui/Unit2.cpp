#include "ui/Unit2.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "ui/EnterClicks.h"
#include "ui/Look.h"
#include "ui/Unit1.h"
#include "ui_Unit2.h"

using application::guard;

namespace {

constexpr int kGreetingPixelSize = 16;
constexpr char16_t kEnter = 13;

}  // namespace

LoginCheck LoginCheck::from(LoginCredentials credentials) {
  auto shared = std::make_shared<const LoginCredentials>(std::move(credentials));
  return LoginCheck{[shared] { return shared->usable(); },
                    [shared](LoginPath path, const QString& userName, const QString& password) {
                      return shared->accepts(path, userName, password);
                    },
                    [shared] { return shared->fault(); }};
}

TForm2::TForm2(TForm1& mainWindow, LoginCheck check)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::TForm2>()),
      Form1(mainWindow),
      check_(std::move(check)) {
  ui->setupUi(this);
  setFont(look::panelFont());
  QPalette colours = palette();
  colours.setColor(QPalette::Window, look::kButtonFace);
  setPalette(colours);

  QFont greeting = look::panelFont(kGreetingPixelSize);
  greeting.setBold(true);
  ui->Label1->setFont(greeting);
  QPalette greetingColours = ui->Label1->palette();
  greetingColours.setColor(QPalette::WindowText, look::kGreeting);
  greetingColours.setColor(QPalette::Window, look::kButtonFace);  // the active border's grey
  ui->Label1->setPalette(greetingColours);
  ui->Label1->setAutoFillBackground(true);

  setFixedSize(size());
  setGeometry(
      QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen()->availableGeometry()));

  const auto on = [this](void (TForm2::*handler)()) {
    return [this, handler] { guard([this, handler] { (this->*handler)(); }); };
  };
  connect(ui->Button42, &QPushButton::clicked, this, on(&TForm2::Button42Click));
  connect(ui->Button43, &QPushButton::clicked, this, on(&TForm2::Button43Click));
  // With 确认 focused, Enter is the confirm path; Enter in the password box is its own path.
  clickOnEnter(ui->Button42);
  clickOnEnter(ui->Button43);
  ui->Edit12->installEventFilter(this);

  Form1.setLoginWindow(this);
}

TForm2::~TForm2() {
  // Qt's own teardown still sends events to the controls after the members are gone.
  ui->Edit12->removeEventFilter(this);
  for (QObject* child : findChildren<QObject*>()) {
    child->disconnect(this);
  }
  Form1.setLoginWindow(nullptr);
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_) {
    shown_ = true;
    guard([this] { FormShow(); });
  }
}

void TForm2::FormShow() {
  // Settings that can accept nobody must not pass for a wrong password, time after time.
  if (!check_.usable()) {
    throw Exception(check_.fault ? check_.fault() : std::string("Login settings are missing"));
  }
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->Edit12 && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    QChar typed;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      typed = QChar(kEnter);
    } else if (!key->text().isEmpty()) {
      typed = key->text().front();
    }
    if (!typed.isNull()) {
      guard([this, typed] { Edit12KeyPress(typed); });
    }
    // The key goes on to the box, Enter included.
  }
  return QWidget::eventFilter(watched, event);
}

void TForm2::Edit12KeyPress(QChar key) {
  if (key == QChar(kEnter)) {
    checkLogin(LoginPath::Enter);
  }
}

void TForm2::Button42Click() {
  checkLogin(LoginPath::Confirm);
}

void TForm2::checkLogin(LoginPath path) {
  // A wrong name or password changes nothing and says nothing.
  if (!check_.usable() || !check_.accepts(path, ui->Edit11->text(), ui->Edit12->text())) {
    return;
  }
  Form1.logIn();
  closeByProgram();
  Form1.activateWindow();
}

void TForm2::Button43Click() {
  exitQuestionPending_ = true;
  const bool exitNow = askConfirmation(QStringLiteral("Exit now?"));
  exitQuestionPending_ = false;
  if (exitNow) {
    closeByProgram();
    Form1.Close();
  }
}

void TForm2::closeByProgram() {
  closingByProgram_ = true;
  close();
  closingByProgram_ = false;
}

void TForm2::closeEvent(QCloseEvent* event) {
  if (closingByProgram_) {
    event->accept();
    return;
  }
  // There is no title bar, but a window manager can still close the window (Alt+F4); that
  // would leave the panel disabled with no way in or out, so it counts as the exit button. The
  // question waits until this close has been refused.
  event->ignore();
  if (!exitQuestionPending_) {
    exitQuestionPending_ = true;
    QMetaObject::invokeMethod(
        this, [this] { guard([this] { Button43Click(); }); }, Qt::QueuedConnection);
  }
}
