// Every button, list, box and Chinese label of both windows says in English what it does when the
// pointer rests on it; the captions stay as they are (the layout tests hold them).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolTip>

#include "support/GuiSupport.h"

namespace {

using gui::Panel;

bool english(const QString& text) {
  return !text.isEmpty() && text.at(0).isUpper() &&
         std::any_of(text.begin(), text.end(),
                     [](QChar c) { return c.isLetter() && c.unicode() < 128; });
}

void expectEveryControlExplained(QWidget& window, int expected) {
  int controls = 0;
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (qobject_cast<QAbstractButton*>(w) == nullptr && qobject_cast<QComboBox*>(w) == nullptr &&
        qobject_cast<QLineEdit*>(w) == nullptr && qobject_cast<QLabel*>(w) == nullptr) {
      continue;
    }
    if (w->parentWidget() != &window) {
      continue;  // a list's own line edit or view
    }
    const auto* label = qobject_cast<QLabel*>(w);
    const QString caption = label != nullptr ? label->text() : QString();
    if (label != nullptr &&
        std::all_of(caption.begin(), caption.end(), [](QChar c) { return c.unicode() < 128; })) {
      continue;  // a label in English says it already
    }
    ++controls;
    SCOPED_TRACE(w->objectName().toStdString());
    EXPECT_TRUE(english(w->toolTip()))
        << w->objectName().toStdString() << ": " << w->toolTip().toStdString();
  }
  EXPECT_EQ(controls, expected);
}

TEST(Tooltips, EveryButtonListBoxAndLabelOfBothWindowsHasOne) {
  Panel panel;
  // Form1: 4 lists, 2 boxes, 16 buttons and the 4 Chinese labels; Form2: 2 boxes, 2 buttons
  // and the 2 Chinese labels.
  expectEveryControlExplained(*panel.form1, 26);
  expectEveryControlExplained(*panel.form2, 6);
}

struct Tip {
  const char* control;
  const char* says;
};

// The captions that say least: the diagonals, the Chinese preset buttons, the unlabelled boxes.
TEST(Tooltips, TheTerseCaptionsAreSpelledOut) {
  Panel panel;
  for (const Tip& tip :
       {Tip{"Button2", "pan left and tilt up"}, Tip{"Button14", "pan right and tilt down"},
        Tip{"Button19", "store the camera's position as the preset"},
        Tip{"Button1", "clear the preset"}, Tip{"Button17", "move the camera to the preset"},
        Tip{"Edit1", "Preset number"}, Tip{"Edit2", "speed, 0 to 64"},
        Tip{"protocol", "B01 and SL send nothing"}}) {
    const auto* w = panel.form1->findChild<QWidget*>(QString::fromLatin1(tip.control));
    ASSERT_NE(w, nullptr) << tip.control;
    EXPECT_TRUE(w->toolTip().contains(QString::fromLatin1(tip.says)))
        << tip.control << ": " << w->toolTip().toStdString();
  }
}

// The tip is what Qt shows when the pointer rests on the button.
TEST(Tooltips, AppearOnHover) {
  Panel panel;
  panel.logIn();
  auto* button = panel.form1->findChild<QWidget*>(QStringLiteral("Button2"));
  ASSERT_NE(button, nullptr);
  const QPoint at = button->rect().center();
  QHelpEvent hover(QEvent::ToolTip, at, button->mapToGlobal(at));
  QApplication::sendEvent(button, &hover);
  ASSERT_TRUE(gui::eventually([] { return QToolTip::isVisible(); }));
  EXPECT_EQ(QToolTip::text(), button->toolTip());
  QToolTip::hideText();
}

}  // namespace
