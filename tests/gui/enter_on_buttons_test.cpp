// Return and keypad Enter on a focused push button do what the space bar does: nothing on the
// key's press, the click on its release. The hold buttons take no key at all.
#include <gtest/gtest.h>

#include <tuple>

#include "support/GuiSupport.h"
#include "support/HexBytes.h"

namespace {

using gui::kMoreThanATick;
using gui::Panel;

struct KeyRow {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
};

// clang-format off
const KeyRow kKeys[] = {
    {"Space",  Qt::Key_Space,  Qt::NoModifier},
    {"Return", Qt::Key_Return, Qt::NoModifier},
    {"Enter",  Qt::Key_Enter,  Qt::KeypadModifier},
};
// clang-format on

// Presses the key on the focused button and checks that nothing has happened yet, then lets it
// go. `nothingYet` says whether the press alone did anything.
template <typename NothingYet>
void pressAndRelease(QPushButton* button, const KeyRow& key, NothingYet nothingYet) {
  button->activateWindow();
  button->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(button->window()));
  ASSERT_TRUE(button->hasFocus());
  QTest::keyPress(button, key.key, key.modifiers);
  EXPECT_TRUE(nothingYet()) << "acted on the press of " << key.name;
  QTest::keyRelease(button, key.key, key.modifiers);
}

struct PresetRow {
  const char* button;
  const char* frame;  // Pelco P, address 1, preset box "1"
};

// clang-format off
const PresetRow kPresets[] = {
    {"Button19", "A0 00 00 03 00 01 AF 0D"},  // 设置: set preset 1
    {"Button1",  "A0 00 00 05 00 01 AF 0B"},  // 删除: delete preset 1
    {"Button17", "A0 00 00 07 00 01 AF 09"},  // 调用: call preset 1
};
// clang-format on

class PresetKeys : public ::testing::TestWithParam<std::tuple<PresetRow, KeyRow>> {};

TEST_P(PresetKeys, SendTheButtonsFrameOnTheKeysRelease) {
  const auto& [row, key] = GetParam();
  Panel panel;
  panel.logIn();
  ASSERT_TRUE(panel.form1->isEnabled());
  pressAndRelease(panel.in1<QPushButton>(row.button), key, [&] { return panel.quiet().empty(); });
  EXPECT_EQ(panel.quiet(), hex(row.frame));
  EXPECT_TRUE(panel.boxes.seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, PresetKeys,
                         ::testing::Combine(::testing::ValuesIn(kPresets),
                                            ::testing::ValuesIn(kKeys)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).button) + "_" +
                                  std::get<1>(info.param).name;
                         });

struct ConfirmRow {
  const char* label;
  const char* name;
  bool accepted;  // the confirm button's names: "opr" and "OPR", not Enter's "adm"
};

// clang-format off
const ConfirmRow kConfirms[] = {
    {"opr", "opr", true},
    {"adm", "adm", false},
};
// clang-format on

class ConfirmKeys : public ::testing::TestWithParam<std::tuple<ConfirmRow, KeyRow>> {};

TEST_P(ConfirmKeys, AKeyOnTheConfirmButtonIsTheConfirmPath) {
  const auto& [row, key] = GetParam();
  Panel panel;
  Panel::typeInto(panel.in2<QLineEdit>("Edit11"), row.name);
  Panel::typeInto(panel.in2<QLineEdit>("Edit12"), "135");
  pressAndRelease(panel.in2<QPushButton>("Button42"), key,
                  [&] { return !panel.form1->isEnabled() && panel.form2->isVisible(); });
  EXPECT_EQ(panel.form1->isEnabled(), row.accepted);
  EXPECT_EQ(panel.form2->isVisible(), !row.accepted);
  EXPECT_TRUE(panel.boxes.seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ConfirmKeys,
                         ::testing::Combine(::testing::ValuesIn(kConfirms),
                                            ::testing::ValuesIn(kKeys)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + "_" +
                                  std::get<1>(info.param).name;
                         });

class ExitKeys : public ::testing::TestWithParam<KeyRow> {};

TEST_P(ExitKeys, AKeyOnTheExitButtonAsksAndNoKeepsThePanel) {
  Panel panel;
  panel.boxes.answerWith(QStringLiteral("&No"));
  pressAndRelease(panel.in2<QPushButton>("Button43"), GetParam(),
                  [&] { return panel.boxes.seen().empty(); });
  ASSERT_TRUE(panel.boxes.waitForBoxes(1));
  EXPECT_EQ(panel.boxes.texts(), QStringList{"Exit now?"});
  EXPECT_EQ(panel.boxes.seen().front().title, "Confirm");
  EXPECT_TRUE(gui::eventually([] { return QApplication::activeModalWidget() == nullptr; }));
  EXPECT_TRUE(panel.form1->isVisible());
  EXPECT_TRUE(panel.form2->isVisible());
  EXPECT_TRUE(panel.form1->Comm1.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Table, ExitKeys, ::testing::ValuesIn(kKeys),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HoldButtonKeys, NoKeyOnAnyHoldButtonSendsAnything) {
  Panel panel;
  panel.logIn();
  ASSERT_TRUE(panel.form1->isEnabled());
  const auto holdButtons = panel.form1->findChildren<HoldButton*>();
  ASSERT_EQ(holdButtons.size(), 13);  // eight directions, zoom and focus two each, AUTO
  for (HoldButton* button : holdButtons) {
    SCOPED_TRACE(button->objectName().toStdString());
    button->setFocus();
    for (const KeyRow& key : kKeys) {
      QTest::keyPress(button, key.key, key.modifiers);
    }
    // Held past a tick: a direction a key had started would repeat here.
    EXPECT_TRUE(panel.quiet(kMoreThanATick).empty());
    for (const KeyRow& key : kKeys) {
      QTest::keyRelease(button, key.key, key.modifiers);
    }
    EXPECT_TRUE(panel.quiet().empty());
  }
  EXPECT_TRUE(panel.boxes.seen().empty());
}

}  // namespace
