#pragma once

#include <QChar>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "platform/Credentials.h"

namespace Ui {
class TForm2;
}
class TForm1;

// What the login window asks of the login settings.
struct LoginCheck {
  // False when the settings cannot accept anyone (see LoginCredentials::usable).
  std::function<bool()> usable;
  std::function<bool(LoginPath path, const QString& userName, const QString& password)> accepts;
  // What is wrong with settings that are not usable (see LoginCredentials::fault).
  std::function<std::string()> fault = {};

  static LoginCheck from(LoginCredentials credentials);
};

// The login window: frameless, above every other window, in front of the main window, which
// stays disabled until a user name and password are accepted. It is created hidden; the main
// window shows it on its first showing.
class TForm2 : public QWidget {
  Q_OBJECT

 public:
  TForm2(TForm1& mainWindow, LoginCheck check);
  ~TForm2() override;

  // Closes the window without the exit question, for an ending the panel did not choose.
  void CloseForEnding() { closeByProgram(); }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void Button42Click();  // 确认: confirm
  void Button43Click();  // 退出: exit
  void Edit12KeyPress(QChar key);
  void checkLogin(LoginPath path);
  void closeByProgram();

  std::unique_ptr<Ui::TForm2> ui;
  TForm1& Form1;
  LoginCheck check_;
  bool shown_ = false;
  bool closingByProgram_ = false;
  bool exitQuestionPending_ = false;
};
