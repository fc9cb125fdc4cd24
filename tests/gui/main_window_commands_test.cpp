// What the main window's buttons and boxes put on the line. The panel starts on Pelco P,
// address "1", speed "32"; every expected frame is worked by hand from the protocol:
//   A0 <address index> <data 1..4> AF <XOR of the seven bytes before it>.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/GuiSupport.h"

namespace {

using gui::Bytes;
using gui::concat;
using gui::kMoreThanATick;
using gui::Panel;

const Bytes kStopP{0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};

// Logged in, on the line, ready for the operator.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    panel.logIn();
    ASSERT_TRUE(panel.form1->isEnabled());
    ASSERT_TRUE(panel.boxes.seen().empty());
  }
  HoldButton* button(const char* name) { return panel.in1<HoldButton>(name); }
  QLineEdit* box(const char* name) { return panel.in1<QLineEdit>(name); }

  Panel panel;
};

struct HoldCase {
  const char* button;
  const char* caption;
  Bytes press;    // what the press sends at once (empty for a direction)
  Bytes perTick;  // what each tick sends while held (empty for zoom and focus)
};

class HoldButtons : public MainWindow, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HoldButtons, PressHoldAndReleaseSendWhatTheButtonMeans) {
  const HoldCase& c = GetParam();
  HoldButton* b = button(c.button);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->text(), c.caption);

  QTest::mousePress(b, Qt::LeftButton);
  if (!c.press.empty()) {
    EXPECT_EQ(panel.frames(c.press.size()), c.press);
  }
  // Held across two ticks: a direction repeats its move frame, zoom and focus send nothing more.
  const Bytes held = panel.frames(2 * c.perTick.size());
  EXPECT_EQ(held, concat({c.perTick, c.perTick}));
  if (c.perTick.empty()) {
    EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  }
  QTest::mouseRelease(b, Qt::LeftButton);
  // The release stops at once, and nothing follows it.
  EXPECT_EQ(panel.quiet(kMoreThanATick), kStopP);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, HoldButtons, ::testing::Values(
    HoldCase{"Button9",  "LEFT",  {}, {0xA0, 0x00, 0x00, 0x04, 0x20, 0x00, 0xAF, 0x2B}},
    HoldCase{"Button11", "RIGHT", {}, {0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2D}},
    HoldCase{"Button3",  "UP",    {}, {0xA0, 0x00, 0x00, 0x08, 0x00, 0x20, 0xAF, 0x27}},
    HoldCase{"Button13", "DOWN",  {}, {0xA0, 0x00, 0x00, 0x10, 0x00, 0x20, 0xAF, 0x3F}},
    HoldCase{"Button2",  "L#U",   {}, {0xA0, 0x00, 0x00, 0x0C, 0x20, 0x20, 0xAF, 0x03}},
    HoldCase{"Button12", "L#D",   {}, {0xA0, 0x00, 0x00, 0x14, 0x20, 0x20, 0xAF, 0x1B}},
    HoldCase{"Button4",  "R#U",   {}, {0xA0, 0x00, 0x00, 0x0A, 0x20, 0x20, 0xAF, 0x05}},
    HoldCase{"Button14", "R#D",   {}, {0xA0, 0x00, 0x00, 0x12, 0x20, 0x20, 0xAF, 0x1D}},
    HoldCase{"Button8",  "TELE",  {0xA0, 0x00, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x2F}, {}},
    HoldCase{"Button7",  "WIDE",  {0xA0, 0x00, 0x00, 0x40, 0x00, 0x00, 0xAF, 0x4F}, {}},
    HoldCase{"Button5",  "FAR",   {0xA0, 0x00, 0x01, 0x00, 0x00, 0x00, 0xAF, 0x0E}, {}},
    HoldCase{"Button6",  "NEAR",  {0xA0, 0x00, 0x02, 0x00, 0x00, 0x00, 0xAF, 0x0D}, {}}),
    [](const auto& info) { return std::string(info.param.button); });
// clang-format on

TEST_F(MainWindow, AnyMouseButtonWorks) {
  QTest::mousePress(button("Button8"), Qt::RightButton);
  EXPECT_EQ(panel.frames(8), (Bytes{0xA0, 0x00, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x2F}));
  QTest::mouseRelease(button("Button8"), Qt::RightButton);
  EXPECT_EQ(panel.frames(8), kStopP);
}

TEST_F(MainWindow, AutoSendsOnceOnPressAndNothingOnRelease) {
  QTest::mousePress(button("Button10"), Qt::LeftButton);
  EXPECT_EQ(panel.quiet(kMoreThanATick), (Bytes{0xA0, 0x00, 0x00, 0x05, 0x00, 0x47, 0xAF, 0x4D}));
  QTest::mouseRelease(button("Button10"), Qt::LeftButton);
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
}

TEST_F(MainWindow, KeyboardSendsNothingThroughHoldButtons) {
  for (const char* name : {"Button3", "Button8", "Button10", "Button5"}) {
    SCOPED_TRACE(name);
    HoldButton* b = button(name);
    b->setFocus();
    QTest::keyPress(b, Qt::Key_Space);
    QTest::keyRelease(b, Qt::Key_Space);
    QTest::keyClick(b, Qt::Key_Return);
    QTest::keyClick(b, Qt::Key_Enter);
    // Long enough for a tick: a direction the keyboard had started would show here.
    EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  }
}

TEST_F(MainWindow, PresetButtonsActOnClickKeyboardIncluded) {
  const struct {
    const char* button;
    Bytes frame;
  } cases[] = {
      {"Button19", {0xA0, 0x00, 0x00, 0x03, 0x00, 0x01, 0xAF, 0x0D}},  // 设置: set preset 1
      {"Button1", {0xA0, 0x00, 0x00, 0x05, 0x00, 0x01, 0xAF, 0x0B}},   // 删除: delete preset 1
      {"Button17", {0xA0, 0x00, 0x00, 0x07, 0x00, 0x01, 0xAF, 0x09}},  // 调用: call preset 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    auto* b = panel.in1<QPushButton>(c.button);
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(panel.quiet(), c.frame);
    b->setFocus();
    QTest::keyClick(b, Qt::Key_Space);
    EXPECT_EQ(panel.quiet(), c.frame);
  }
}

TEST_F(MainWindow, SelectionsAreReadWhenTheFrameIsMade) {
  panel.in1<QComboBox>("protocol")->setCurrentIndex(0);  // Pelco-D
  panel.in1<QComboBox>("address")->setCurrentIndex(1);   // "2"
  QTest::mouseClick(button("Button8"), Qt::LeftButton);
  // FF <address> 00 20 00 00 <sum of bytes 1..5>, then the stop.
  EXPECT_EQ(panel.quiet(), (Bytes{0xFF, 0x02, 0x00, 0x20, 0x00, 0x00, 0x22,  //
                                  0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02}));
  panel.in1<QComboBox>("protocol")->setCurrentIndex(2);  // B01: nothing on the line
  QTest::mouseClick(button("Button8"), Qt::LeftButton);
  EXPECT_TRUE(panel.quiet().empty());
}

TEST_F(MainWindow, SpeedTypedDuringAHoldReachesTheNextTick) {
  QTest::mousePress(button("Button11"), Qt::LeftButton);  // RIGHT
  EXPECT_EQ(panel.frames(8), (Bytes{0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2D}));
  box("Edit2")->setText("10");
  Bytes next = panel.frames(8);
  EXPECT_EQ(next, (Bytes{0xA0, 0x00, 0x00, 0x02, 0x0A, 0x00, 0xAF, 0x07}));
  QTest::mouseRelease(button("Button11"), Qt::LeftButton);
  EXPECT_EQ(panel.quiet(), kStopP);
}

TEST_F(MainWindow, FarReleaseEndsAHoldWhoseReleaseWasLostNearDoesNot) {
  const Bytes up{0xA0, 0x00, 0x00, 0x08, 0x00, 0x20, 0xAF, 0x27};
  const Bytes near{0xA0, 0x00, 0x02, 0x00, 0x00, 0x00, 0xAF, 0x0D};
  const Bytes far{0xA0, 0x00, 0x01, 0x00, 0x00, 0x00, 0xAF, 0x0E};
  // UP is pressed and its release never comes.
  QTest::mousePress(button("Button3"), Qt::LeftButton);
  EXPECT_EQ(panel.frames(8), up);

  QTest::mousePress(button("Button6"), Qt::LeftButton);
  QTest::mouseRelease(button("Button6"), Qt::LeftButton);
  // NEAR stops once; the move resumes at the next tick.
  EXPECT_EQ(panel.frames(24), concat({near, kStopP, up}));

  QTest::mousePress(button("Button5"), Qt::LeftButton);
  QTest::mouseRelease(button("Button5"), Qt::LeftButton);
  // FAR's release ends the repetition.
  const Bytes afterFar = panel.quiet(kMoreThanATick);
  // A tick may fall between the press and the release of FAR.
  EXPECT_TRUE(afterFar == concat({far, kStopP}) || afterFar == concat({far, up, kStopP}))
      << afterFar.size();
  EXPECT_EQ(CommandRecord.HeldDirection, 0);
}

// What is kept alive while the hold is lost (a box, another window); dropped afterwards.
using Kept = std::vector<std::unique_ptr<QWidget>>;

struct LossCase {
  const char* name;
  void (*loseTheMouse)(Panel& panel, HoldButton* held, Kept& keep);
};

void PrintTo(const LossCase& cause, std::ostream* out) {
  *out << cause.name;
}

void showModalBox(Panel&, HoldButton*, Kept& keep) {
  auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, "Other", "Something else",
                                           QMessageBox::Ok);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
  keep.push_back(std::move(box));
}
void activateAnotherWindow(Panel&, HoldButton*, Kept& keep) {
  auto other = std::make_unique<QWidget>();
  other->show();
  other->activateWindow();
  keep.push_back(std::move(other));
}
void hidePanel(Panel& panel, HoldButton*, Kept&) {
  panel.form1->hide();
}
void disablePanel(Panel& panel, HoldButton*, Kept&) {
  panel.form1->setEnabled(false);
}
void hideHeldButton(Panel&, HoldButton* held, Kept&) {
  held->hide();
}

class HoldLosesTheMouse : public MainWindow,
                          public ::testing::WithParamInterface<std::tuple<LossCase, const char*>> {
};

TEST_P(HoldLosesTheMouse, EndsWithOneStopFrame) {
  const auto& [cause, name] = GetParam();
  const Bytes up{0xA0, 0x00, 0x00, 0x08, 0x00, 0x20, 0xAF, 0x27};
  const Bytes tele{0xA0, 0x00, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x2F};
  HoldButton* b = button(name);
  ASSERT_TRUE(gui::eventually([&] { return panel.form1->isActiveWindow(); }));

  QTest::mousePress(b, Qt::LeftButton);
  EXPECT_EQ(panel.frames(8), name == std::string_view("Button3") ? up : tele);
  Kept keep;
  panel.boxes.answerWith({});
  cause.loseTheMouse(panel, b, keep);
  // One stop, then nothing: the hold is over.
  EXPECT_EQ(panel.quiet(kMoreThanATick), kStopP);
  EXPECT_EQ(CommandRecord.HeldDirection, 0);
  keep.clear();
  panel.boxes.answerWith("OK");
  // The real release, when it comes, adds nothing.
  QTest::mouseRelease(b, Qt::LeftButton);
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Causes, HoldLosesTheMouse, ::testing::Combine(
    ::testing::Values(
        LossCase{"ModalBox",      showModalBox},
        LossCase{"Deactivated",   activateAnotherWindow},
        LossCase{"Hidden",        hidePanel},
        LossCase{"PanelDisabled", disablePanel},
        LossCase{"ButtonHidden",  hideHeldButton}),
    ::testing::Values("Button3", "Button8")),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
    });
// clang-format on

TEST_F(MainWindow, TickWithNoIntegerSpeedStopsOnceAndReportsOnce) {
  box("Edit2")->clear();
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  ASSERT_TRUE(gui::eventually([] { return QApplication::activeModalWidget() == nullptr; }));

  QTest::mousePress(button("Button3"), Qt::LeftButton);
  // No move frame: the first tick finds no integer, ends the hold and stops.
  EXPECT_EQ(panel.quiet(3 * kMoreThanATick), kStopP);
  EXPECT_EQ(CommandRecord.HeldDirection, 0);
  // The error box took the mouse from the button, so its release adds nothing.
  QTest::mouseRelease(button("Button3"), Qt::LeftButton);
  EXPECT_TRUE(panel.quiet().empty());
  EXPECT_EQ(panel.boxes.texts(),
            (QStringList{"'' is not a valid integer value.", "'' is not a valid integer value."}));
}

struct ClampCase {
  const char* box;
  const char* text;
  const char* shown;
  int changes;  // how many times the change event ran
};

class Clamps : public MainWindow, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(Clamps, BoxIsHeldToItsBound) {
  const ClampCase& c = GetParam();
  QLineEdit* b = box(c.box);
  QSignalSpy changes(b, &QLineEdit::textChanged);
  b->setText(c.text);
  EXPECT_EQ(b->text(), c.shown);
  EXPECT_EQ(changes.count(), c.changes);
  gui::runFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(panel.boxes.seen().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Clamps, ::testing::Values(
    ClampCase{"Edit2", "65", "64", 2},
    ClampCase{"Edit2", "64", "64", 1},
    ClampCase{"Edit2", "0", "0", 1},
    ClampCase{"Edit2", "-3", "-3", 1},
    ClampCase{"Edit2", "+99", "64", 2},
    ClampCase{"Edit2", "2147483647", "64", 2},
    ClampCase{"Edit1", "200", "128", 2},
    ClampCase{"Edit1", "128", "128", 1},
    ClampCase{"Edit1", "129", "128", 2},
    ClampCase{"Edit1", "-300", "-300", 1}));
// clang-format on

TEST_F(MainWindow, TypingIntoTheSpeedBoxIsClampedToo) {
  gui::Panel::typeInto(box("Edit2"), "65");
  EXPECT_EQ(box("Edit2")->text(), "64");
  gui::Panel::typeInto(box("Edit1"), "200");
  EXPECT_EQ(box("Edit1")->text(), "128");
  gui::runFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(panel.boxes.seen().empty());
}

TEST_F(MainWindow, ClearedSpeedBoxReportsOnceAndStaysEmpty) {
  QLineEdit* speed = box("Edit2");
  speed->setFocus();
  speed->selectAll();
  QTest::keyClick(speed, Qt::Key_Backspace);
  EXPECT_EQ(speed->text(), "");
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  gui::runFor(kMoreThanATick);
  ASSERT_EQ(panel.boxes.seen().size(), 1u);
  const auto& seen = panel.boxes.seen().front();
  EXPECT_EQ(seen.text, "'' is not a valid integer value.");
  EXPECT_EQ(seen.title, application::Title());
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, QStringList{"OK"});
  EXPECT_EQ(speed->text(), "");
}

TEST_F(MainWindow, TextThatIsNoIntegerStaysAsTyped) {
  gui::Panel::typeInto(box("Edit1"), "x");
  EXPECT_EQ(box("Edit1")->text(), "x");
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_EQ(panel.boxes.seen().front().text, "'x' is not a valid integer value.");
  // A preset button with no number in the box sends nothing and says so.
  ASSERT_TRUE(gui::eventually([] { return QApplication::activeModalWidget() == nullptr; }));
  QTest::mouseClick(panel.in1<QPushButton>("Button17"), Qt::LeftButton);
  EXPECT_TRUE(panel.quiet().empty());
  ASSERT_TRUE(panel.boxes.waitForBoxes(2));
  EXPECT_EQ(panel.boxes.seen().back().text, "'x' is not a valid integer value.");
}

}  // namespace
