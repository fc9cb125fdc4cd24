#include "platform/Application.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStyleFactory>
#include <algorithm>
#include <deque>
#include <vector>

#include "convert/ErrorText.h"

namespace application {

namespace {

// What the error box shows now and what waits behind it. It belongs to the application
// object and goes with it; touched only on the GUI thread.
class ErrorBoxQueue : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  struct Report {
    QString text;
    QString details;
    bool operator==(const Report&) const = default;
  };

  QPointer<QMessageBox> box;
  Report showing;
  std::deque<Report> waiting;
  bool scheduled = false;
  std::vector<std::function<void()>> whenClear;
};

ErrorBoxQueue& queue() {
  auto* q = qApp->findChild<ErrorBoxQueue*>(QString(), Qt::FindDirectChildrenOnly);
  if (q == nullptr) {
    q = new ErrorBoxQueue(qApp);
  }
  return *q;
}

void showNext();

void scheduleNext() {
  ErrorBoxQueue& q = queue();
  if (q.scheduled || q.box || q.waiting.empty()) {
    return;
  }
  q.scheduled = true;
  QMetaObject::invokeMethod(qApp, &showNext, Qt::QueuedConnection);
}

void showNext() {
  ErrorBoxQueue& q = queue();
  q.scheduled = false;
  if (q.box || q.waiting.empty()) {
    return;
  }
  q.showing = q.waiting.front();
  q.waiting.pop_front();

  auto* box = new QMessageBox(QMessageBox::Critical, Title(), q.showing.text, QMessageBox::Ok);
  if (!q.showing.details.isEmpty()) {
    box->setDetailedText(q.showing.details);
  }
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  // The login window stays on top; the box must still be seen above it.
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  // A box is never what keeps the program running: dismissing the start-up report while no
  // window is shown yet must not end it.
  box->setAttribute(Qt::WA_QuitOnClose, false);
  QObject::connect(box, &QDialog::finished, qApp, [] {
    ErrorBoxQueue& state = queue();
    state.box.clear();
    state.showing = {};
    if (state.waiting.empty()) {
      std::vector<std::function<void()>> then;
      then.swap(state.whenClear);
      for (const auto& run : then) {
        run();
      }
    }
    scheduleNext();
  });
  q.box = box;
  // Not exec(): the box blocks input to the windows without a nested event loop.
  box->show();
}

}  // namespace

void Initialize() {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // A box left open when the program ends goes with it.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] {
    ErrorBoxQueue& q = queue();
    q.waiting.clear();
    delete q.box.data();
  });
}

QString Title() {
  QString path = QCoreApplication::applicationFilePath();
  if (path.isEmpty() && !QCoreApplication::arguments().isEmpty()) {
    path = QCoreApplication::arguments().constFirst();
  }
  return QString::fromStdString(applicationTitle(path.toStdString()));
}

void ShowException(std::string_view message, std::string_view details) noexcept {
  const ErrorBoxQueue::Report report{
      QString::fromStdString(errorBoxText(message)),
      QString::fromUtf8(details.data(), static_cast<qsizetype>(details.size()))};
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    // No windows in this process (a console tool using the same code): say it plainly.
    qWarning("%s", qPrintable(report.text));
    return;
  }
  ErrorBoxQueue& q = queue();
  if ((q.box && q.showing == report) ||
      std::find(q.waiting.begin(), q.waiting.end(), report) != q.waiting.end()) {
    return;
  }
  q.waiting.push_back(report);
  scheduleNext();
}

QMessageBox* CurrentErrorBox() {
  return queue().box.data();
}

void AfterErrorBoxes(std::function<void()> then) {
  ErrorBoxQueue& q = queue();
  if (!q.box && q.waiting.empty()) {
    then();
    return;
  }
  q.whenClear.push_back(std::move(then));
  showNext();
}

}  // namespace application

#include "Application.moc"
