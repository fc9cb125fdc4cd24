// The main window as the operator first sees it: every control where the layout puts it, with
// its caption, start value, English accessible name and place in the tab order.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QStyleOptionComboBox>

#include "support/GuiSupport.h"

namespace {

using gui::Panel;

// One row per control: the objectName looked up through the panel, the designed rectangle in the
// form's coordinates, what the control should show, and its English accessible name.
struct ControlRow {
  const char* name;
  QRect geometry;
  const char* caption;  // label or button text, box text, or the list's current entry
  const char* accessibleName;
};

// clang-format off
const ControlRow kControls[] = {
    {"Label1",   {5, 0, 36, 13},    "协议：",   "Protocol:"},
    {"protocol", {3, 13, 61, 21},   "Pelco-P",  "Protocol"},
    {"Label2",   {5, 35, 48, 13},   "波特率：", "Baud rate:"},
    {"bps",      {3, 49, 50, 21},   "9600",     "Baud rate"},
    {"Label3",   {5, 71, 48, 13},   "地址码：", "Camera address:"},
    {"address",  {3, 83, 46, 21},   "1",        "Camera address"},
    {"Label4",   {6, 106, 36, 13},  "串口：",   "Serial port:"},
    {"com",      {3, 118, 46, 21},  "COM1",     "Serial port"},
    {"Edit1",    {96, 1, 41, 21},   "1",        "Preset number"},
    {"Button19", {65, 23, 40, 19},  "设置",     "Set preset"},
    {"Button1",  {105, 23, 40, 19}, "删除",     "Delete preset"},
    {"Button17", {145, 23, 40, 19}, "调用",     "Call preset"},
    {"Edit2",    {96, 43, 41, 21},  "32",       "Speed"},
    {"Label5",   {144, 48, 33, 13}, "(0---64)", "Speed from 0 to 64"},
    {"Button2",  {65, 65, 40, 19},  "L#U",      "Pan left and tilt up"},
    {"Button3",  {105, 65, 40, 19}, "UP",       "Tilt up"},
    {"Button4",  {145, 65, 40, 19}, "R#U",      "Pan right and tilt up"},
    {"Button9",  {65, 84, 40, 19},  "LEFT",     "Pan left"},
    {"Button10", {105, 84, 40, 19}, "AUTO",     "Automatic mode"},
    {"Button11", {145, 84, 40, 19}, "RIGHT",    "Pan right"},
    {"Button12", {65, 103, 40, 19}, "L#D",      "Pan left and tilt down"},
    {"Button13", {105, 103, 40, 19},"DOWN",     "Tilt down"},
    {"Button14", {145, 103, 40, 19},"R#D",      "Pan right and tilt down"},
    {"Button5",  {55, 122, 35, 19}, "FAR",      "Focus far"},
    {"Button6",  {90, 122, 35, 19}, "NEAR",     "Focus near"},
    {"Button8",  {125, 122, 35, 19},"TELE",     "Zoom in"},
    {"Button7",  {160, 122, 35, 19},"WIDE",     "Zoom out"},
};
// clang-format on

QString shownText(QWidget* w) {
  // Tries the control types one by one, first match wins; any other widget yields an empty string,
  // so a row for such a control only passes with an empty caption.
  if (auto* label = qobject_cast<QLabel*>(w)) {
    return label->text();
  }
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    return button->text();
  }
  if (auto* box = qobject_cast<QLineEdit*>(w)) {
    return box->text();
  }
  if (auto* list = qobject_cast<QComboBox*>(w)) {
    return list->currentText();
  }
  return {};
}

// SCOPED_TRACE puts the row's name on every failure; the ASSERT on a missing control ends the
// whole test at that row rather than checking the rest.
TEST(MainWindowLayout, EveryControlInPlaceWithItsCaptionAndName) {
  Panel panel;
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.name);
    QWidget* w = panel.in1(row.name);
    ASSERT_NE(w, nullptr);
    if (qobject_cast<QLabel*>(w) != nullptr) {
      // Labels size themselves to their text from their designed place.
      EXPECT_EQ(w->pos(), row.geometry.topLeft());
      EXPECT_EQ(w->height(), row.geometry.height());
      // For example Label5 must stay at (144, 48) and 13 high, but may be wider than 33 if
      // "(0---64)" needs it.
      EXPECT_GE(w->width(), row.geometry.width());
    } else {
      EXPECT_EQ(w->geometry(), row.geometry);
    }
    // The table's literals are UTF-8 source bytes, so the Chinese captions must go through
    // fromUtf8 to compare equal.
    EXPECT_EQ(shownText(w), QString::fromUtf8(row.caption));
    EXPECT_EQ(w->accessibleName(), QString::fromUtf8(row.accessibleName));
    EXPECT_TRUE(w->isVisible());
  }
}

TEST(MainWindowLayout, FixedCentredWindowCalledForm1) {
  Panel panel;
  TForm1& form = *panel.form1;
  EXPECT_EQ(form.windowTitle(), "Form1");
  EXPECT_EQ(form.size(), QSize(196, 147));
  // Equal minimum and maximum sizes mean the operator cannot resize the window.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  // QRect::center rounds down on even widths and heights, so the window's and the screen's centres
  // can differ by a pixel on each axis; a Manhattan length of 2 allows exactly that.
  const QPoint offCentre = form.geometry().center() - form.screen()->availableGeometry().center();
  EXPECT_LE(offCentre.manhattanLength(), 2);
  // Nothing rearranges the controls: no layout manager.
  EXPECT_EQ(form.layout(), nullptr);
}

TEST(MainWindowLayout, EveryCaptionFitsItsControl) {
  Panel panel;
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.name);
    QWidget* w = panel.in1(row.name);
    // Only buttons and labels are checked here; line edits are skipped and combo box entries are
    // measured in their own test.
    if (qobject_cast<QAbstractButton*>(w) == nullptr && qobject_cast<QLabel*>(w) == nullptr) {
      continue;
    }
    const QFontMetrics metrics(w->font());
    const QString text = shownText(w);
    // Buttons lose a pixel of frame on each side.
    const int room = qobject_cast<QAbstractButton*>(w) != nullptr ? w->width() - 4 : w->width();
    EXPECT_LE(metrics.horizontalAdvance(text), room) << text.toStdString();
    // The font's full line height, not just the caption's glyphs, must fit the control's height.
    EXPECT_LE(metrics.height(), w->height()) << text.toStdString();
    // The pinned font has the glyphs, Chinese included: no boxes instead of letters.
    for (const QChar c : text) {
      EXPECT_TRUE(metrics.inFontUcs4(c.unicode())) << text.toStdString();
    }
  }
}

TEST(MainWindowLayout, ListsOfferTheirEntriesWithoutTyping) {
  Panel panel;
  const struct {
    const char* name;
    QStringList entries;
  } lists[] = {
      {"protocol", {"Pelco-D", "Pelco-P", "B01", "SL"}},
      {"bps", {"1200", "2400", "4800", "9600"}},
      {"com", {"COM1", "COM2", "COM3", "COM4"}},
  };
  // Entries must match in both content and order; the start value shown in the layout table is one
  // of these, chosen by index.
  for (const auto& l : lists) {
    SCOPED_TRACE(l.name);
    auto* list = panel.in1<QComboBox>(l.name);
    ASSERT_NE(list, nullptr);
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) {
      entries << list->itemText(i);
    }
    EXPECT_EQ(entries, l.entries);
  }
  // The address list is included here too, though its entries are checked in a test of their own.
  for (const char* name : {"protocol", "bps", "address", "com"}) {
    SCOPED_TRACE(name);
    auto* list = panel.in1<QComboBox>(name);
    ASSERT_NE(list, nullptr);
    // A non-editable list only lets the operator pick an entry, never type one.
    EXPECT_FALSE(list->isEditable());
    EXPECT_EQ(list->view()->sizeHintForRow(0), 13);
    // Every entry fits the list's text field: "COM1" must not show as "COM".
    QStyleOptionComboBox option;
    option.initFrom(list);
    // initFrom copies only the widget's state, palette and rectangle; the style then reports the
    // text area left once the arrow and frame are taken away.
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, list);
    const QFontMetrics metrics(list->font());
    for (int i = 0; i < list->count(); ++i) {
      // Two pixels are held back as margin inside the text field.
      EXPECT_LE(metrics.horizontalAdvance(list->itemText(i)), field.width() - 2)
          << list->itemText(i).toStdString();
    }
  }
}

TEST(MainWindowLayout, AddressListHoldsOneTo255AndStartsOnOne) {
  Panel panel;
  auto* address = panel.in1<QComboBox>("address");
  ASSERT_NE(address, nullptr);
  // Entry i must read i + 1: index 0 is "1", index 254 is "255"; the ASSERT in the loop stops at
  // the first wrong entry instead of reporting up to 255 failures.
  ASSERT_EQ(address->count(), 255);
  for (int i = 0; i < 255; ++i) {
    ASSERT_EQ(address->itemText(i), QString::number(i + 1));
  }
  EXPECT_EQ(address->currentIndex(), 0);
}

TEST(MainWindowLayout, TabOrderFollowsTheLayout) {
  Panel panel;
  // The form is enabled directly, without logging in, before its focus chain is walked.
  panel.form1->setEnabled(true);
  const QStringList expected{"protocol", "bps",      "address",  "com",      "Button5", "Button6",
                             "Button7",  "Button8",  "Button17", "Button19", "Edit1",   "Button1",
                             "Edit2",    "Button2",  "Button3",  "Button4",  "Button9", "Button10",
                             "Button11", "Button12", "Button13", "Button14"};
  QStringList order;
  QWidget* w = panel.in1("protocol");
  ASSERT_NE(w, nullptr);
  // Records exactly as many names as expected, starting at protocol, so an early or late wrap of
  // the chain shows up as a wrong name.
  for (int i = 0; i < expected.size(); ++i) {
    order << w->objectName();
    do {
      // Skips widgets that take no focus, unnamed ones, and any whose parent is not the form
      // itself, such as widgets inside a control.
      w = w->nextInFocusChain();
    } while (w->focusPolicy() == Qt::NoFocus || w->objectName().isEmpty() ||
             w->parentWidget() != panel.form1.get());
  }
  EXPECT_EQ(order, expected);
}

TEST(MainWindowLayout, RepeatTimerIsPreciseAt300Milliseconds) {
  Panel panel;
  EXPECT_EQ(panel.form1->Timer2.interval(), 300);
  EXPECT_EQ(panel.form1->Timer2.timerType(), Qt::PreciseTimer);
  // The timer is expected to be running already when the panel has just been created.
  EXPECT_TRUE(panel.form1->Timer2.isActive());
}

}  // namespace
