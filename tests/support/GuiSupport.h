#pragma once

// What the window tests share: waiting on the event loop with a deadline, answering message
// boxes as they open, and the panel's two windows on a pseudo-terminal.
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <memory>
#include <ostream>
#include <vector>

#include "command/CommandRecord.h"
#include "platform/Application.h"
#include "support/EventLoop.h"
#include "support/Pty.h"
#include "ui/HoldButton.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

// Readable failures: gtest finds these through the argument's namespace.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace gui {

using namespace std::chrono_literals;
using Bytes = PtyPair::Bytes;

using support::eventually;
using support::runFor;

// Longer than one repeat interval: time enough for a tick to send what it would.
inline constexpr auto kMoreThanATick = 450ms;

// Watches for modal message boxes, keeps what each showed and answers it by clicking the
// button with the given text (none: leaves it open).
class BoxWatcher {
 public:
  struct Seen {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
    bool staysOnTop;
    Qt::WindowModality modality;
    QString details;
  };

  explicit BoxWatcher(QString answer = QStringLiteral("OK")) : answer_(std::move(answer)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(2);
  }

  void answerWith(const QString& buttonText) { answer_ = buttonText; }
  const std::vector<Seen>& seen() const { return seen_; }
  QStringList texts() const {
    QStringList out;
    for (const Seen& s : seen_) {
      out << s.text;
    }
    return out;
  }
  bool waitForBoxes(std::size_t count, std::chrono::milliseconds timeout = 5s) {
    return eventually([&] { return seen_.size() >= count; }, timeout);
  }

 private:
  void poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
      return;
    }
    if (box != current_.data()) {
      current_ = box;
      QStringList buttons;
      for (QAbstractButton* b : box->buttons()) {
        buttons << b->text();
      }
      seen_.push_back(Seen{box->windowTitle(), box->text(), box->icon(), buttons,
                           box->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                           box->windowModality(), box->detailedText()});
    }
    if (answer_.isEmpty()) {
      return;
    }
    for (QAbstractButton* b : box->buttons()) {
      if (b->text() == answer_) {
        b->click();
        return;
      }
    }
  }

  QString answer_;
  QTimer timer_;
  QPointer<QMessageBox> current_;
  std::vector<Seen> seen_;
};

// Accepts what the shipped settings accept: "opr" and "OPR" by the confirm button, "adm" by
// Enter in the password box, the password "135" on both.
inline LoginCheck shippedLikeCheck() {
  return LoginCheck{[] { return true; },
                    [](LoginPath path, const QString& name, const QString& password) {
                      const QStringList names = path == LoginPath::Confirm
                                                    ? QStringList{"opr", "OPR"}
                                                    : QStringList{"adm"};
                      return names.contains(name) && password == QStringLiteral("135");
                    }};
}

// The two windows as the program makes them, Comm1's "COM1" on a pseudo-terminal.
class Panel {
 public:
  explicit Panel(LoginCheck check = shippedLikeCheck(), TComm::PortResolver ports = {},
                 CommTrace* trace = nullptr) {
    CommandRecord = TCommandRecord{};
    if (!ports) {
      ports = [path = QString::fromStdString(pty.slavePath())](const QString& name) {
        return name == QStringLiteral("COM1") ? path : QString();
      };
    }
    form1 = std::make_unique<TForm1>(std::move(ports), nullptr, trace);
    form2 = std::make_unique<TForm2>(*form1, std::move(check));
    form1->show();
  }

  ~Panel() {
    // Leave no box behind for the next test.
    boxes.answerWith(QStringLiteral("OK"));
    eventually([] { return QApplication::activeModalWidget() == nullptr; }, 2s);
  }

  template <typename T = QWidget>
  T* find(QWidget* window, const char* name) const {
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    if (w == nullptr) {
      ADD_FAILURE() << "no control named " << name;
    }
    return w;
  }
  template <typename T = QWidget>
  T* in1(const char* name) const {
    return find<T>(form1.get(), name);
  }
  template <typename T = QWidget>
  T* in2(const char* name) const {
    return find<T>(form2.get(), name);
  }

  // Types the name and password and confirms with the button.
  void logIn(const QString& name = "opr", const QString& password = "135") {
    typeInto(in2<QLineEdit>("Edit11"), name);
    typeInto(in2<QLineEdit>("Edit12"), password);
    QTest::mouseClick(in2<QPushButton>("Button42"), Qt::LeftButton);
  }

  static void typeInto(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
  }

  Bytes frames(std::size_t count) { return pty.read(count, 3s); }
  // Everything that arrives until the line has been quiet for `duration` (pass kMoreThanATick
  // to see that no tick sends anything), but never more
  // than `cap` of waiting: a hold that never ends must fail the test, not hang it.
  Bytes quiet(std::chrono::milliseconds duration = 150ms, std::chrono::milliseconds cap = 3s) {
    Bytes out;
    QDeadlineTimer end(cap);
    while (!end.hasExpired()) {
      const Bytes more = pty.read(1, duration);
      if (more.empty()) {
        break;
      }
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  }

  PtyPair pty;
  BoxWatcher boxes;
  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TForm2> form2;
};

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

}  // namespace gui
