// The login window in front of the main window: the gate, every login path, the way out.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QWindow>

#include "support/GuiSupport.h"

namespace {

using gui::kMoreThanATick;
using gui::Panel;

// One expected login-window control: its object name, its exact geometry in pixels, the caption it
// should show (empty for the two text boxes, which start blank) and its accessible name, checked
// separately because caption and accessible name differ for most rows.
struct ControlRow {
  const char* name;
  QRect geometry;
  const char* caption;
  const char* accessibleName;
};

// clang-format off
const ControlRow kControls[] = {
    {"Label1",   {40, 16, 189, 20},  "Welcome to Kelvarin", "Welcome to Kelvarin"},
    {"Label38",  {65, 52, 24, 13},   "登陆",                "User name:"},
    {"Edit11",   {105, 48, 72, 21},  "",                    "User name"},
    {"Label39",  {64, 77, 24, 13},   "密码",                "Password:"},
    {"Edit12",   {105, 72, 72, 21},  "",                    "Password"},
    {"Button42", {62, 112, 41, 22},  "确认",                "Confirm"},
    {"Button43", {159, 112, 41, 21}, "退出",                "Exit"},
};
// clang-format on

TEST(LoginWindow, CreatedHiddenThenShownInFrontOfTheDisabledPanel) {
  // Resets the shared CommandRecord so that state left by an earlier test in the same process
  // cannot leak in. The forms are built here rather than through Panel so the test can see them
  // before the first show.
  CommandRecord = TCommandRecord{};
  PtyPair pty;
  // The resolver ignores the port name it is given and returns the pseudo-terminal's slave path,
  // so the port opens with no serial hardware.
  TForm1 form1([&](const QString&) { return QString::fromStdString(pty.slavePath()); });
  TForm2 form2(form1, gui::shippedLikeCheck());
  EXPECT_FALSE(form2.isVisible());
  EXPECT_TRUE(form1.isEnabled());

  // Only showing the main window brings the login window up and disables the panel; before the
  // show, form2 is hidden and form1 enabled.
  form1.show();
  EXPECT_FALSE(form1.isEnabled());
  EXPECT_TRUE(form2.isVisible());
  // The login window is a plain top-level widget rather than a QDialog, frameless and kept on top.
  EXPECT_EQ(qobject_cast<QDialog*>(&form2), nullptr);
  EXPECT_TRUE(form2.isWindow());
  EXPECT_TRUE(form2.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(form2.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_EQ(form2.size(), QSize(247, 161));
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(form2.minimumSize(), form2.maximumSize());
  // Distance from the window's centre to the centre of the screen's available area. The tolerance
  // of 2 allows for rounding: a width of 247 has no whole-pixel centre (half is 123.5).
  const QPoint offCentre = form2.geometry().center() - form2.screen()->availableGeometry().center();
  EXPECT_LE(offCentre.manhattanLength(), 2);
  form1.Close();
}

TEST(LoginWindow, ControlsInPlace) {
  Panel panel;
  for (const ControlRow& row : kControls) {
    SCOPED_TRACE(row.name);
    // A missing control ends the whole test, since ASSERT returns from the test body and does not
    // just skip this row.
    QWidget* w = panel.in2(row.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), row.geometry);
    EXPECT_EQ(w->accessibleName(), QString::fromUtf8(row.accessibleName));
    QString text;
    // The caption is read according to the widget's type; any other type leaves text empty, which
    // matches only rows whose caption is empty.
    if (auto* label = qobject_cast<QLabel*>(w)) {
      text = label->text();
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      text = button->text();
    } else if (auto* box = qobject_cast<QLineEdit*>(w)) {
      text = box->text();
    }
    EXPECT_EQ(text, QString::fromUtf8(row.caption));
    // Each non-empty caption must fit within its widget's width in the widget's own font, so a
    // font or size change that clips a caption fails here.
    if (!text.isEmpty()) {
      EXPECT_LE(QFontMetrics(w->font()).horizontalAdvance(text), w->width());
    }
  }
  auto* greeting = panel.in2<QLabel>("Label1");
  EXPECT_TRUE(greeting->font().bold());
  EXPECT_GT(greeting->font().pixelSize(), panel.form2->font().pixelSize());
  EXPECT_EQ(greeting->palette().color(QPalette::WindowText), QColor(Qt::blue));

  auto* password = panel.in2<QLineEdit>("Edit12");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
            '*');

  // Walks the focus chain from the name box, skipping NoFocus widgets such as the labels, and
  // records the first four stops: the order Tab follows.
  QStringList order;
  QWidget* w = panel.in2("Edit11");
  for (int i = 0; i < 4; ++i) {
    order << w->objectName();
    do {
      w = w->nextInFocusChain();
    } while (w->focusPolicy() == Qt::NoFocus);
  }
  EXPECT_EQ(order, (QStringList{"Edit11", "Edit12", "Button42", "Button43"}));
}

// In the table below, the path matters as much as the name: opr is accepted through the button,
// including as "OPR" but not as "Opr", while adm is accepted only by Enter.
struct LoginCase {
  const char* label;
  const char* name;
  const char* password;
  bool byEnter;  // Enter in the password box rather than the confirm button
  bool accepted;
};

class LoginPaths : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginPaths, OnlyTheRightNameForThePathWithThePasswordGetsIn) {
  const LoginCase& c = GetParam();
  Panel panel;
  auto* name = panel.in2<QLineEdit>("Edit11");
  auto* password = panel.in2<QLineEdit>("Edit12");
  Panel::typeInto(name, c.name);
  Panel::typeInto(password, c.password);
  // Checking the typed password shows that every key reached the box and none was taken by the
  // panel's keyboard handling.
  EXPECT_EQ(password->text(), c.password);  // every key reached the box
  if (c.byEnter) {
    QSignalSpy reached(password, &QLineEdit::returnPressed);
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(reached.count(), 1);  // Enter itself still reaches the box
  } else {
    QTest::mouseClick(panel.in2<QPushButton>("Button42"), Qt::LeftButton);
  }
  // Acceptance shows as the panel becoming enabled and the login window hiding; a refusal leaves
  // both as they were.
  EXPECT_EQ(panel.form1->isEnabled(), c.accepted);
  EXPECT_EQ(panel.form2->isVisible(), !c.accepted);
  // A refusal says nothing and leaves both boxes as typed.
  EXPECT_EQ(name->text(), c.name);
  EXPECT_EQ(password->text(), c.password);
  // 50 ms lets any queued message box open before the check that none appeared.
  gui::runFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(panel.boxes.seen().empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, LoginPaths, ::testing::Values(
    LoginCase{"opr_button",         "opr", "135",  false, true},
    LoginCase{"OPR_button",         "OPR", "135",  false, true},
    LoginCase{"opr_enter",          "opr", "135",  true,  false},
    LoginCase{"adm_enter",          "adm", "135",  true,  true},
    LoginCase{"adm_button",         "adm", "135",  false, false},
    LoginCase{"opr_wrong_password", "opr", "136",  false, false},
    LoginCase{"adm_wrong_password", "adm", "1350", true,  false},
    LoginCase{"Opr_button",         "Opr", "135",  false, false}),
    [](const auto& info) { return std::string(info.param.label); });
// clang-format on

TEST(LoginWindow, EnterInTheNameBoxDoesNothing) {
  // The password is typed first and the name last, so Enter is pressed in the name box. The same
  // name and password are accepted by Enter in the password box (adm_enter), so this refusal comes
  // only from where Enter was pressed.
  Panel panel;
  Panel::typeInto(panel.in2<QLineEdit>("Edit12"), "135");
  Panel::typeInto(panel.in2<QLineEdit>("Edit11"), "adm");
  QTest::keyClick(panel.in2<QLineEdit>("Edit11"), Qt::Key_Return);
  EXPECT_FALSE(panel.form1->isEnabled());
  EXPECT_TRUE(panel.form2->isVisible());
}

TEST(LoginWindow, PanelTakesNoInputBeforeLoginWhileTheTimerRuns) {
  Panel panel;
  // The tick timer is running, so the silence checked below comes from the lock and not from a
  // stopped timer.
  ASSERT_TRUE(panel.form1->Timer2.isActive());
  for (const char* name : {"Button3", "Button8", "Button10", "Button2"}) {
    QTest::mousePress(panel.in1(name), Qt::LeftButton);
  }
  auto* speed = panel.in1<QLineEdit>("Edit2");
  QTest::keyClicks(speed, "9");
  QTest::keyClick(speed, Qt::Key_Backspace);
  QTest::mouseClick(panel.in1("Button17"), Qt::LeftButton);
  QTest::keyClick(panel.in1("protocol"), Qt::Key_Down);
  // Two ticks and more: nothing held, nothing sent, nothing changed.
  EXPECT_TRUE(panel.quiet(2 * kMoreThanATick).empty());
  // No hold was recorded, and the speed and protocol boxes still hold their starting values.
  EXPECT_EQ(CommandRecord.HeldDirection, 0);
  EXPECT_EQ(speed->text(), "32");
  EXPECT_EQ(panel.in1<QComboBox>("protocol")->currentIndex(), 1);
  for (const char* name : {"Button3", "Button8", "Button10", "Button2"}) {
    QTest::mouseRelease(panel.in1(name), Qt::LeftButton);
  }
  // Releasing the pressed buttons sends nothing either.
  EXPECT_TRUE(panel.quiet().empty());

  // The window manager's close is refused too, and so is any other close not the program's.
  panel.form1->windowHandle()->close();
  QCloseEvent close;
  QApplication::sendEvent(panel.form1.get(), &close);
  gui::runFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(panel.form1->isVisible());
  // The port is still open, so the refused close did not partly shut the panel down.
  EXPECT_TRUE(panel.form1->Comm1.IsOpen());
  EXPECT_TRUE(panel.boxes.seen().empty());
}

TEST(LoginWindow, ShowingThePanelAgainDoesNotLockItAgain) {
  Panel panel;
  panel.logIn();
  ASSERT_TRUE(panel.form1->isEnabled());
  panel.form1->showMinimized();
  panel.form1->showNormal();
  panel.form1->hide();
  panel.form1->show();
  EXPECT_TRUE(panel.form1->isEnabled());
  EXPECT_FALSE(panel.form2->isVisible());
}

// Opens the panel's port a second time, as another program would.
bool secondOpenerGetsThePort(const PtyPair& pty) {
  // Opens the same slave path through a separate TComm. Open throws ECommsError when the port is
  // unavailable; on success the port is closed again at once so it stays free.
  TComm other;
  other.setPortResolver([&](const QString&) { return QString::fromStdString(pty.slavePath()); });
  try {
    other.Open();
  } catch (const ECommsError&) {
    return false;
  }
  other.Close();
  return true;
}

TEST(LoginWindow, ExitAnsweredNoChangesNothing) {
  Panel panel;
  // Sets the reply that the message-box stub gives, so the question returns at once without a
  // person.
  panel.boxes.answerWith("&No");
  QTest::mouseClick(panel.in2<QPushButton>("Button43"), Qt::LeftButton);
  ASSERT_EQ(panel.boxes.seen().size(), 1u);
  const auto& question = panel.boxes.seen().front();
  EXPECT_EQ(question.title, "Confirm");
  EXPECT_EQ(question.text, "Exit now?");
  EXPECT_EQ(question.icon, QMessageBox::Question);
  EXPECT_EQ(question.buttons, (QStringList{"&Yes", "&No"}));
  // The question stays on top so it cannot open hidden behind the stay-on-top login window.
  EXPECT_TRUE(question.staysOnTop);
  EXPECT_TRUE(panel.form2->isVisible());
  EXPECT_TRUE(panel.form1->isVisible());
  EXPECT_FALSE(panel.form1->isEnabled());
  EXPECT_TRUE(panel.form1->Comm1.IsOpen());
}

TEST(LoginWindow, ExitAnsweredYesClosesBothWindowsAndReleasesThePort) {
  Panel panel;
  // Proving exclusivity first means the later true shows the port was released, not that it was
  // never held.
  ASSERT_FALSE(secondOpenerGetsThePort(panel.pty));  // the panel holds it exclusively
  panel.boxes.answerWith("&Yes");
  QTest::mouseClick(panel.in2<QPushButton>("Button43"), Qt::LeftButton);
  ASSERT_EQ(panel.boxes.seen().size(), 1u);
  EXPECT_FALSE(panel.form2->isVisible());
  EXPECT_FALSE(panel.form1->isVisible());
  EXPECT_FALSE(panel.form1->Comm1.IsOpen());
  EXPECT_TRUE(secondOpenerGetsThePort(panel.pty));
}

TEST(LoginWindow, AWindowManagerCloseAsksTheExitQuestion) {
  Panel panel;
  panel.boxes.answerWith("&No");
  QCloseEvent close;
  QApplication::sendEvent(panel.form2.get(), &close);
  // The question may open through the event queue, so the test waits for it instead of reading the
  // list at once.
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_EQ(panel.boxes.seen().front().text, "Exit now?");
  gui::runFor(std::chrono::milliseconds(50));
  EXPECT_TRUE(panel.form2->isVisible());
  EXPECT_TRUE(panel.form1->isVisible());

  panel.boxes.answerWith("&Yes");
  panel.form2->windowHandle()->close();
  ASSERT_TRUE(panel.boxes.waitForBoxes(2));
  // The main window closes some time after the answer, so this is polled.
  ASSERT_TRUE(gui::eventually([&] { return !panel.form1->isVisible(); }));
  EXPECT_FALSE(panel.form2->isVisible());
  EXPECT_FALSE(panel.form1->Comm1.IsOpen());
}

// A signal's ending behind the login: both windows close at once, and no "Exit now?" is left
// queued to open over the ending (as an ordinary close of the login window would leave it).
TEST(LoginWindow, AnEndingClosesItWithNoExitQuestion) {
  Panel panel;
  panel.boxes.answerWith("&No");
  ASSERT_TRUE(panel.form2->isVisible());
  bool stopped = false;
  // The callback must run while the login window is still visible, and stopped being true right
  // after the call shows it ran during EndUnchosen: the stop comes first, then both windows close.
  panel.form1->EndUnchosen([&] {
    stopped = true;
    EXPECT_TRUE(panel.form2->isVisible()) << "the windows closed before the stop";
  });
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(panel.form2->isVisible());
  EXPECT_FALSE(panel.form1->isVisible());
  // Waits more than a tick, long enough for a queued question to have opened.
  gui::runFor(kMoreThanATick);  // a queued question would have opened by now
  EXPECT_EQ(panel.boxes.texts(), QStringList{});
  EXPECT_FALSE(panel.form1->Comm1.IsOpen());
}

TEST(LoginWindow, UnusableSettingsAreReportedAfterThePortError) {
  // The first callable returns false, marking the settings unusable, and the second accepts any
  // path, name and password, so any refusal below comes from the settings and not from the
  // credentials.
  const LoginCheck unusable{
      [] { return false; }, [](LoginPath, const QString&, const QString&) { return true; },
      [] {
        return std::string("No user names are configured in /etc/xdg/kelvarin/kelvarin.conf.");
      }};
  // A resolver that returns an empty path makes the port fail to open, so the port error is
  // reported before the settings message.
  Panel panel(unusable, [](const QString&) { return QString(); });
  ASSERT_TRUE(panel.boxes.waitForBoxes(2));
  EXPECT_EQ(panel.boxes.texts(),
            (QStringList{"Error opening serial port.",
                         "No user names are configured in /etc/xdg/kelvarin/kelvarin.conf."}));
  // Nobody gets in, and the way out still works.
  panel.logIn();
  // Still refused, even though the check accepts every name and password.
  EXPECT_FALSE(panel.form1->isEnabled());
  EXPECT_TRUE(panel.form2->isVisible());
  panel.boxes.answerWith("&Yes");
  QTest::mouseClick(panel.in2<QPushButton>("Button43"), Qt::LeftButton);
  EXPECT_FALSE(panel.form1->isVisible());
}

}  // namespace
