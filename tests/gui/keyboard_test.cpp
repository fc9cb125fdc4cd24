// The keyboard on the real window, offscreen: Qt Test's key events and key events built by
// hand with the times X gives them, the panel's port on a pseudo-terminal. What needs a real X
// server (its autorepeat, another program taking the focus) is in the e2e cases. Frames worked
// by hand, Pelco P: A0 <entry - 1> <data 1..4> AF <XOR of bytes 0..6>; a move's data are
// 00 <bits> <pan speed> <tilt speed>, bits right 02, left 04, up 08, down 10.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QListWidget>
#include <QVBoxLayout>
#include <functional>

#include "input/keys/KeyboardControl.h"
#include "support/GuiSupport.h"
#include "support/HexBytes.h"

namespace {

using namespace std::chrono_literals;
using gui::Bytes;
using gui::concat;
using gui::kMoreThanATick;

const Bytes kUp = hex("A0 00 00 08 00 20 AF 27");  // box 32
const Bytes kRight = hex("A0 00 00 02 20 00 AF 2D");
const Bytes kLeftUp = hex("A0 00 00 0C 20 20 AF 03");
const Bytes kStop = hex("A0 00 00 00 00 00 AF 0F");
const Bytes kUpTele = hex("A0 00 00 28 00 20 AF 07");  // a move and a zoom held: one frame
const Bytes kCall1 = hex("A0 00 00 07 00 01 AF 09");
const Bytes kRight2 = hex("A0 01 00 02 20 00 AF 2C");  // camera 2
const Bytes kStop2 = hex("A0 01 00 00 00 00 AF 0E");

void activate(QWidget* window) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  // Offscreen, a window shown again may be active for its QWindow and not for the widgets.
  if (!window->isActiveWindow()) {
    QApplication::setActiveWindow(window);
  }
  ASSERT_TRUE(window->isActiveWindow());
}

class Keyboard : public ::testing::Test {
 protected:
  void start(const KeyMap& keys = KeyMap()) {
    panel.form1->attachKeyboard(keys);
    panel.logIn();
    ASSERT_TRUE(gui::eventually([&] { return panel.form1->isEnabled(); }));
    activate(panel.form1.get());
    // Off the lists and boxes: the keys go to a button that does nothing with them.
    focusOn(panel.in1("Button10"));
  }
  static void focusOn(QWidget* w) {
    w->setFocus();
    ASSERT_TRUE(gui::eventually([w] { return QApplication::focusWidget() == w; }));
  }
  QWidget* target() const {
    QWidget* w = QApplication::focusWidget();
    return w != nullptr ? w : panel.form1.get();
  }
  // A key event as the platform gives it: with a time, and with or without Qt's autorepeat
  // flag. Returns whether something kept it from the widget.
  bool send(QEvent::Type type, Qt::Key key, ulong at, bool autoRepeat = false,
            const QString& text = QString()) {
    QKeyEvent event(type, key, Qt::NoModifier, text, autoRepeat);
    event.setTimestamp(at);
    event.setAccepted(false);
    return QApplication::sendEvent(target(), &event);
  }
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyPress(target(), key, modifiers);
  }
  void release(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyRelease(target(), key, modifiers);
  }
  // A hold's frames until the line is quiet: its moves (any number, even none) then one stop.
  static bool movesThenStop(const Bytes& got, const Bytes& move) {
    if (got.size() < kStop.size() || got.size() % move.size() != 0) {
      return false;
    }
    for (std::size_t at = 0; at + kStop.size() < got.size(); at += move.size()) {
      if (!std::equal(move.begin(), move.end(), got.begin() + static_cast<std::ptrdiff_t>(at))) {
        return false;
      }
    }
    return std::equal(kStop.begin(), kStop.end(), got.end() - 8);
  }

  gui::Panel panel;
};

struct EndingCase {
  const char* name;
  std::function<void(gui::Panel&, QWidget& other)> end;
};

void PrintTo(const EndingCase& c, std::ostream* out) {
  *out << c.name;
}

class Endings : public Keyboard, public ::testing::WithParamInterface<EndingCase> {};

// Up and PageUp held (a move and a zoom, one frame at the zoom's press and at each tick), then
// the ending: one stop, nothing at the releases, nothing from the keys still down until they
// are pressed anew.
TEST_P(Endings, OneStopAndTheKeysActOnlyWhenPressedAnew) {
  start();
  QWidget other;  // another program's window, as far as the panel knows
  other.resize(50, 50);
  press(Qt::Key_Up);
  press(Qt::Key_PageUp);
  EXPECT_EQ(panel.frames(8), kUpTele);
  EXPECT_EQ(panel.frames(8), kUpTele);
  GetParam().end(panel, other);
  const Bytes after = panel.quiet(kMoreThanATick);
  EXPECT_TRUE(after == kStop || after == concat({kUpTele, kStop})) << after.size() << " bytes";
  if (!panel.form1->isEnabled()) {
    panel.form1->setEnabled(true);
  }
  if (!panel.form1->isVisible()) {
    panel.form1->show();
  }
  activate(panel.form1.get());
  // The keys' repeats and releases as they come once the panel has the keyboard back.
  send(QEvent::KeyRelease, Qt::Key_Up, 0, true);
  send(QEvent::KeyPress, Qt::Key_Up, 0, true);
  release(Qt::Key_PageUp);
  release(Qt::Key_Up);
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  press(Qt::Key_Right);
  EXPECT_EQ(panel.frames(8), kRight);
  release(Qt::Key_Right);
  EXPECT_EQ(panel.quiet(kMoreThanATick), kStop);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Endings,
    ::testing::Values(
        EndingCase{"disabled", [](gui::Panel& p, QWidget&) { p.form1->setEnabled(false); }},
        EndingCase{"hidden", [](gui::Panel& p, QWidget&) { p.form1->hide(); }},
        EndingCase{"another_window_active", [](gui::Panel&, QWidget& other) { activate(&other); }},
        EndingCase{"every_hold_ended", [](gui::Panel& p, QWidget&) { p.form1->EndEveryHold(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keyboard, AutorepeatFlaggedOrNotNeverStopsNorRestarts) {
  start();
  send(QEvent::KeyPress, Qt::Key_Up, 1000);
  EXPECT_EQ(panel.frames(8), kUp);
  // Pairs of one time each, as X repeats a key: flagged by Qt, and not.
  for (ulong at = 1100; at < 1600; at += 40) {
    const bool flagged = (at / 40) % 2 == 0;
    EXPECT_TRUE(send(QEvent::KeyRelease, Qt::Key_Up, at, flagged));
    gui::runFor(flagged ? 5ms : 20ms);  // an unflagged pair's press may come a moment later
    EXPECT_TRUE(send(QEvent::KeyPress, Qt::Key_Up, at, flagged));
    gui::runFor(35ms);
  }
  // The real release: the stop, within the wait for a pair, after nothing but moves.
  send(QEvent::KeyRelease, Qt::Key_Up, 2000);
  const Bytes rest = panel.quiet(kMoreThanATick);
  EXPECT_GE(rest.size(), 16U) << "no move repeated while the pairs came";
  EXPECT_TRUE(movesThenStop(rest, kUp)) << rest.size() << " bytes";
}

TEST_F(Keyboard, APairsPressLaterThanTheWaitRestartsNothing) {
  start();
  send(QEvent::KeyPress, Qt::Key_Up, 1000);
  EXPECT_EQ(panel.frames(8), kUp);
  send(QEvent::KeyRelease, Qt::Key_Up, 1100);
  gui::runFor(KeyboardControl::kRepeatPairWait + 30ms);
  EXPECT_TRUE(movesThenStop(panel.quiet(kMoreThanATick), kUp));
  // The pair's press, late: the key is still down, and its hold has ended.
  EXPECT_TRUE(send(QEvent::KeyPress, Qt::Key_Up, 1100));
  EXPECT_TRUE(send(QEvent::KeyRelease, Qt::Key_Up, 1140));
  EXPECT_TRUE(send(QEvent::KeyPress, Qt::Key_Up, 1140));
  send(QEvent::KeyRelease, Qt::Key_Up, 1500);
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  send(QEvent::KeyPress, Qt::Key_Up, 2000);
  EXPECT_EQ(panel.frames(8), kUp);
  send(QEvent::KeyRelease, Qt::Key_Up, 2100);
  EXPECT_TRUE(movesThenStop(panel.quiet(kMoreThanATick), kUp));
}

TEST_F(Keyboard, AKeyHeldThroughTheLoginDoesNothingUntilPressedAnew) {
  panel.form1->attachKeyboard();
  // Up went down in the login window; the panel then takes the keyboard with it still down.
  QLineEdit* password = panel.in2<QLineEdit>("Edit12");
  send(QEvent::KeyPress, Qt::Key_Up, 400);
  panel.logIn();
  ASSERT_TRUE(gui::eventually([&] { return panel.form1->isEnabled(); }));
  activate(panel.form1.get());
  focusOn(panel.in1("Button10"));
  ASSERT_NE(target(), password);
  // Its repeats, flagged by Qt or not (a pair has one time), then its release.
  send(QEvent::KeyRelease, Qt::Key_Up, 500, true);
  send(QEvent::KeyPress, Qt::Key_Up, 500, true);
  send(QEvent::KeyRelease, Qt::Key_Up, 540);
  send(QEvent::KeyPress, Qt::Key_Up, 540);
  send(QEvent::KeyRelease, Qt::Key_Up, 900);
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  send(QEvent::KeyPress, Qt::Key_Up, 1000);
  EXPECT_EQ(panel.frames(8), kUp);
  send(QEvent::KeyRelease, Qt::Key_Up, 1100);
  EXPECT_TRUE(movesThenStop(panel.quiet(kMoreThanATick), kUp));
}

TEST_F(Keyboard, TextBoxesKeepTheirKeysAndTheFunctionKeysStillAct) {
  start();
  for (const char* name : {"Edit1", "Edit2"}) {
    QLineEdit* box = panel.in1<QLineEdit>(name);
    focusOn(box);
    box->setText("1");
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Left, Qt::Key_PageUp, Qt::Key_Home}) {
      QTest::keyClick(box, key);
    }
    QTest::keyClick(box, Qt::Key_2, Qt::KeypadModifier);  // typed at the start
    EXPECT_EQ(box->text(), "21") << name;
    EXPECT_TRUE(panel.quiet(kMoreThanATick).empty()) << name;
  }
  QTest::keyClick(target(), Qt::Key_F5);
  EXPECT_EQ(panel.frames(8), kCall1);
}

TEST_F(Keyboard, ABoxTakesEveryRepeatOfAKeyItTypes) {
  start();
  QLineEdit* box = panel.in1<QLineEdit>("Edit1");
  focusOn(box);
  box->setText("1");
  box->end(false);
  // "1" held: X's pairs, not flagged by Qt, each press typing one more.
  send(QEvent::KeyPress, Qt::Key_1, 100, false, "1");
  for (ulong at = 140; at <= 180; at += 40) {
    send(QEvent::KeyRelease, Qt::Key_1, at, false, "1");
    send(QEvent::KeyPress, Qt::Key_1, at, false, "1");
  }
  send(QEvent::KeyRelease, Qt::Key_1, 300, false, "1");
  EXPECT_EQ(box->text(), "128");  // 1111, held to 128
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
}

TEST_F(Keyboard, AnAddedWindowDrivesAndAWidgetMayKeepItsKeys) {
  start();
  // A second window of the panel's, as the cameras' list is: a list that keeps its keys.
  QWidget cameras;
  auto* list = new QListWidget(&cameras);
  list->addItems({"Gate", "Yard", "Dock"});
  list->setCurrentRow(0);
  list->setProperty("kelvarinKeepsKeys", true);
  auto* button = new QPushButton("x", &cameras);
  auto* layout = new QVBoxLayout(&cameras);
  layout->addWidget(list);
  layout->addWidget(button);
  panel.form1->keyboard()->addWindow(&cameras);
  activate(&cameras);

  focusOn(button);
  press(Qt::Key_Right);
  EXPECT_EQ(panel.frames(8), kRight);
  release(Qt::Key_Right);
  EXPECT_TRUE(movesThenStop(panel.quiet(kMoreThanATick), kRight));

  focusOn(list);
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Down, Qt::KeypadModifier);  // keypad 2, Num Lock off
  EXPECT_EQ(list->currentRow(), 2);
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  QTest::keyClick(list, Qt::Key_F5);
  EXPECT_EQ(panel.frames(8), kCall1);
}

TEST_F(Keyboard, ShortcutsAndUnboundKeysAreLeftToTheWindow) {
  KeyMap keys;
  keys.assign(KeyName::Down, KeyAction::doing(PadCommand::None));
  start(keys);
  QComboBox* address = panel.in1<QComboBox>("address");
  focusOn(address);
  QTest::keyClick(address, Qt::Key_Down);  // unbound: the list takes it
  EXPECT_EQ(address->currentIndex(), 1);
  QTest::keyClick(address, Qt::Key_Up, Qt::ControlModifier);  // a shortcut: not the camera's
  QTest::keyClick(address, Qt::Key_Up);  // the camera's: the list does not see it
  EXPECT_EQ(address->currentIndex(), 1);
  EXPECT_EQ(panel.quiet(kMoreThanATick), kStop2);  // pressed and let go within a tick
}

TEST_F(Keyboard, ACameraChosenByKeyStopsTheMoveOnTheOldOneFirst) {
  KeyMap keys;
  keys.assign(KeyName::F3, KeyAction::doing(PadCommand::NextCamera));
  start(keys);
  press(Qt::Key_Right);
  EXPECT_EQ(panel.frames(8), kRight);
  QTest::keyClick(target(), Qt::Key_F3);
  const Bytes turn = panel.frames(16);
  EXPECT_TRUE(turn == concat({kStop, kRight2}) || turn == concat({kRight, kStop}))
      << "the first frames after F3";
  release(Qt::Key_Right);
  const Bytes rest = panel.quiet(kMoreThanATick);
  ASSERT_GE(rest.size(), kStop2.size());
  EXPECT_TRUE(std::equal(kStop2.begin(), kStop2.end(), rest.end() - 8)) << "camera 2's stop last";
}

TEST_F(Keyboard, TheMouseTakesTheMoveOverAndTheKeysReleaseLeavesIt) {
  start();
  press(Qt::Key_Up);
  EXPECT_EQ(panel.frames(8), kUp);
  auto* down = panel.in1<HoldButton>("Button13");
  QTest::mousePress(down, Qt::LeftButton);
  const Bytes kDown = hex("A0 00 00 10 00 20 AF 3F");
  const Bytes taken = panel.frames(8);
  EXPECT_TRUE(taken == kDown || taken == kUp) << "a tick of Up may come first";
  release(Qt::Key_Up);                                  // overtaken: letting go stops nothing
  EXPECT_EQ(panel.frames(16), concat({kDown, kDown}));  // the mouse's move goes on
  QTest::mouseRelease(down, Qt::LeftButton);
  EXPECT_TRUE(movesThenStop(panel.quiet(kMoreThanATick), kDown));
}

TEST_F(Keyboard, ACappedDiagonalComesBackOnlyFromANewPress) {
  panel.form1->limitMoves(400ms);
  start();
  press(Qt::Key_Up);
  press(Qt::Key_Left);
  // Up alone for a tick at most, then the diagonal until the cap stops it.
  const Bytes capped = panel.quiet(kMoreThanATick, 2s);
  ASSERT_GE(capped.size(), 16U);
  EXPECT_TRUE(std::equal(kStop.begin(), kStop.end(), capped.end() - 8));
  EXPECT_TRUE(std::equal(kLeftUp.begin(), kLeftUp.end(), capped.end() - 16));
  release(Qt::Key_Left);  // Up is still down: no move comes back
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  release(Qt::Key_Up);
  EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
  press(Qt::Key_Up);
  EXPECT_EQ(panel.frames(8), kUp);
  release(Qt::Key_Up);
  EXPECT_TRUE(movesThenStop(panel.quiet(kMoreThanATick), kUp));
}

}  // namespace
