/*
 * Table checks of two text helpers: applicationTitle, which turns an executable path into a title,
 * and errorBoxText, which makes a message end in one full stop.
 */
#include <gtest/gtest.h>

#include "convert/ErrorText.h"

namespace {

struct Case {
  const char* input;
  const char* expected;
};

class ApplicationTitle : public ::testing::TestWithParam<Case> {};

TEST_P(ApplicationTitle, FromTheExecutablePath) {
  EXPECT_EQ(applicationTitle(GetParam().input), GetParam().expected);
}

// Only the last path part counts, cut at its first dot, so "/a.b/c/Kel.Var" gives "Kel" and
// ".hidden" gives ""; in these rows "PTZ" and "KELVARIN" keep only their first capital, while
// "kelvarin" stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplicationTitle,
    ::testing::Values(Case{"/opt/x/PTZ.Panel.bin", "Ptz"}, Case{"/usr/bin/kelvarin", "kelvarin"},
                      Case{"KELVARIN", "Kelvarin"}, Case{"/a.b/c/Kel.Var", "Kel"},
                      Case{"/usr/bin/.hidden", ""}, Case{"/x/Ünit.EXE", "Ünit"}));

class ErrorBoxText : public ::testing::TestWithParam<Case> {};

TEST_P(ErrorBoxText, EndsWithOneFullStop) {
  EXPECT_EQ(errorBoxText(GetParam().input), GetParam().expected);
}

// A trailing space is kept, so the stop lands after it, and an empty message becomes a lone stop.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorBoxText,
    ::testing::Values(Case{"Error opening serial port", "Error opening serial port."},
                      Case{"File handle is not a comm handle ",
                           "File handle is not a comm handle ."},
                      Case{"Already said.", "Already said."}, Case{"", "."},
                      Case{"'' is not a valid integer value", "'' is not a valid integer value."}));

}  // namespace
