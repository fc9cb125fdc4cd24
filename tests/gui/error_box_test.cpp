// The guard every handler runs in, and the error box it reports to.
#include <gtest/gtest.h>

#include "support/GuiSupport.h"

namespace {

using application::guard;
using gui::BoxWatcher;
using gui::eventually;

int visibleBoxes() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMessageBox*>(w) != nullptr && w->isVisible()) {
      ++n;
    }
  }
  return n;
}

void waitUntilNoBox() {
  ASSERT_TRUE(eventually([] { return application::CurrentErrorBox() == nullptr; }));
}

TEST(ErrorBox, ShowsTheExceptionWithTheApplicationsTitle) {
  BoxWatcher boxes;
  bool ranOn = false;
  guard([&] {
    throw EConvertError("'x' is not a valid integer value");
    ranOn = true;  // never reached: the exception ends the handler
  });
  EXPECT_FALSE(ranOn);
  ASSERT_TRUE(boxes.waitForBoxes(1));
  const BoxWatcher::Seen& box = boxes.seen().front();
  EXPECT_EQ(box.text, "'x' is not a valid integer value.");
  // This program's file name: no folder, nothing to cut, no capitals to lower.
  EXPECT_EQ(box.title, "error_box_test");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, QStringList{"OK"});
  EXPECT_TRUE(box.staysOnTop);
  EXPECT_EQ(box.modality, Qt::ApplicationModal);
  waitUntilNoBox();
}

TEST(ErrorBox, TextEndingInAFullStopKeepsIt) {
  BoxWatcher boxes;
  guard([] { throw ECommsError(CommsErrorKind::OpenFailed); });
  guard([] { throw Exception("Already said."); });
  guard([] { throw 42; });
  ASSERT_TRUE(boxes.waitForBoxes(3));
  EXPECT_EQ(boxes.texts(),
            (QStringList{"Error opening serial port.", "Already said.", "Unknown exception."}));
  waitUntilNoBox();
}

TEST(ErrorBox, OpensAfterTheHandlerHasEndedWithoutANestedLoop) {
  BoxWatcher boxes{QString()};
  guard([] { throw Exception("later"); });
  // The handler has returned and no box is open yet: it opens from the event loop.
  EXPECT_EQ(application::CurrentErrorBox(), nullptr);
  ASSERT_TRUE(eventually([] { return application::CurrentErrorBox() != nullptr; }));
  application::CurrentErrorBox()->button(QMessageBox::Ok)->click();
  waitUntilNoBox();
}

TEST(ErrorBox, OneBoxAtATimeInTheOrderReported) {
  BoxWatcher boxes{QString()};  // leave them open
  guard([] { throw Exception("first"); });
  guard([] { throw Exception("second"); });
  ASSERT_TRUE(boxes.waitForBoxes(1));
  gui::runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(visibleBoxes(), 1);
  EXPECT_EQ(boxes.texts(), QStringList{"first."});

  application::CurrentErrorBox()->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(boxes.waitForBoxes(2));
  EXPECT_EQ(visibleBoxes(), 1);
  EXPECT_EQ(boxes.texts(), (QStringList{"first.", "second."}));
  boxes.answerWith("OK");
  waitUntilNoBox();
}

TEST(ErrorBox, ATimerFailingEveryTickOpensOneBox) {
  BoxWatcher boxes{QString()};
  QTimer failing;
  int ticks = 0;
  QObject::connect(&failing, &QTimer::timeout, [&] {
    guard([&] {
      ++ticks;
      throw EConvertError("'' is not a valid integer value");
    });
  });
  failing.start(1);
  gui::runFor(std::chrono::milliseconds(300));
  failing.stop();
  EXPECT_GT(ticks, 10);  // the timer kept ticking behind the open box
  EXPECT_EQ(boxes.seen().size(), 1u);
  EXPECT_EQ(visibleBoxes(), 1);
  // Nothing was waiting behind it either.
  boxes.answerWith("OK");
  waitUntilNoBox();
  gui::runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(boxes.seen().size(), 1u);
}

}  // namespace
