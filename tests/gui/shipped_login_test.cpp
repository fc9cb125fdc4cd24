#include <gtest/gtest.h>

#include "platform/Settings.h"
#include "support/GuiSupport.h"

namespace {
TEST(ShippedLogin, OprAnd135) {
  const QString shipped = QStringLiteral(KELVARIN_SOURCE_DIR "/config/kelvarin.conf");
  Settings settings(QStringList{shipped});
  gui::Panel panel(LoginCheck::from(LoginCredentials::load(settings)));
  panel.logIn("opr", "134");
  EXPECT_FALSE(panel.form1->isEnabled());
  panel.logIn("opr", "135");
  EXPECT_TRUE(panel.form1->isEnabled());
  EXPECT_TRUE(panel.boxes.seen().empty());
}
}  // namespace
