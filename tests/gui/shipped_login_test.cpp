/*
 * Checks the login set up by the shipped config file: a panel built from its credentials stays
 * locked on a wrong code and unlocks on the right one, and a note set before login shows
 * afterwards as a non-modal box while form1 stays enabled.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include "platform/Settings.h"
#include "support/GuiSupport.h"

namespace {
TEST(ShippedLogin, OprAnd135) {
  const QString shipped = QStringLiteral(KELVARIN_SOURCE_DIR "/config/kelvarin.conf");
  Settings settings(QStringList{shipped});
  gui::Panel panel(LoginCheck::from(LoginCredentials::load(settings)));
  // The wrong code comes first, so form1 being enabled afterwards can only come from the right
  // code.
  panel.logIn("opr", "134");
  EXPECT_FALSE(panel.form1->isEnabled());
  panel.logIn("opr", "135");
  EXPECT_TRUE(panel.form1->isEnabled());
  EXPECT_TRUE(panel.boxes.seen().empty());
}

// The note a login leaves (the shipped login's warning) waits for nobody: the panel works on.
TEST(ShippedLogin, TheNoteAfterTheLoginLeavesThePanelWorking) {
  const QString shipped = QStringLiteral(KELVARIN_SOURCE_DIR "/config/kelvarin.conf");
  gui::Panel panel(LoginCheck::from(LoginCredentials::load(Settings(QStringList{shipped}))));
  panel.form1->noteAtLogin(QStringLiteral("The shipped login is in force."));
  panel.logIn("opr", "135");
  QMessageBox* note = nullptr;
  // The note shows through the event loop, so up to 50 passes scan the visible top-level widgets
  // for one named "note".
  for (int i = 0; i < 50 && note == nullptr; ++i) {
    QCoreApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->objectName() == QStringLiteral("note") && w->isVisible()) {
        note = qobject_cast<QMessageBox*>(w);
      }
    }
  }
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), QStringLiteral("The shipped login is in force."));
  EXPECT_FALSE(note->isModal());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(panel.form1->isEnabled());
  EXPECT_TRUE(panel.boxes.seen().empty()) << "a note, not an error box";
  note->close();
}
}  // namespace
