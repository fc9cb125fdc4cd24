// The program's start as Project1 makes it: a port that failed to open while the main window
// was made is on screen before any window, and the windows come once it is dismissed. A login
// settings report comes after the port's.
#include <gtest/gtest.h>

#include "support/GuiSupport.h"

namespace {

using gui::BoxWatcher;

// Records the top-level widgets in the order they are shown.
class ShowOrder : public QObject {
 public:
  ShowOrder() { qApp->installEventFilter(this); }
  ~ShowOrder() override { qApp->removeEventFilter(this); }
  QStringList shown;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && widget != nullptr && widget->isWindow()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        shown << "box: " + box->text();
      } else if (!widget->windowTitle().isEmpty()) {
        shown << widget->windowTitle();
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

TEST(StartUp, ThePortReportIsUpBeforeAnyWindowAndTheWindowsFollowIt) {
  CommandRecord = TCommandRecord{};
  ShowOrder order;
  BoxWatcher boxes{QString()};                             // left open until the test answers
  TForm1 form1([](const QString&) { return QString(); });  // COM1 is nowhere
  TForm2 form2(form1, gui::shippedLikeCheck());
  application::AfterErrorBoxes([&form1] { form1.show(); });

  QMessageBox* box = application::CurrentErrorBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  gui::runFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(form1.isVisible());
  EXPECT_FALSE(form2.isVisible());
  EXPECT_EQ(order.shown, QStringList{"box: Error opening serial port."});

  boxes.answerWith(QStringLiteral("OK"));
  ASSERT_TRUE(gui::eventually([&] { return form2.isVisible(); }));
  EXPECT_TRUE(form1.isVisible());
  EXPECT_FALSE(form1.isEnabled());
  EXPECT_EQ(order.shown, (QStringList{"box: Error opening serial port.", "Form1", "Form2"}));
  form1.Close();
}

TEST(StartUp, TheLoginReportFollowsThePortReport) {
  CommandRecord = TCommandRecord{};
  ShowOrder order;
  BoxWatcher boxes;
  const LoginCheck unusable{[] { return false; },
                            [](LoginPath, const QString&, const QString&) { return true; },
                            [] { return std::string("No user names are configured in here."); }};
  TForm1 form1([](const QString&) { return QString(); });
  TForm2 form2(form1, unusable);
  application::AfterErrorBoxes([&form1] { form1.show(); });
  ASSERT_TRUE(boxes.waitForBoxes(2));
  EXPECT_EQ(order.shown, (QStringList{"box: Error opening serial port.", "Form1", "Form2",
                                      "box: No user names are configured in here."}));
  form1.Close();
}

TEST(StartUp, WithNothingToReportTheWindowsShowAtOnce) {
  CommandRecord = TCommandRecord{};
  PtyPair pty;
  TForm1 form1([&](const QString&) { return QString::fromStdString(pty.slavePath()); });
  TForm2 form2(form1, gui::shippedLikeCheck());
  application::AfterErrorBoxes([&form1] { form1.show(); });
  EXPECT_TRUE(form1.isVisible());
  EXPECT_TRUE(form2.isVisible());
  EXPECT_EQ(application::CurrentErrorBox(), nullptr);
  form1.Close();
}

}  // namespace
