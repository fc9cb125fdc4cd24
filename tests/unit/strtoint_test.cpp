/*
 * Checks that StrToInt turns decimal text within the int range into its value, accepting one
 * optional sign and any number of leading zeros, and that every other text makes it throw
 * EConvertError. Its message must quote the text exactly. Two parameterised suites run the
 * accepted and refused tables, and a single test covers a NUL inside the text.
 */
#include "convert/StrToInt.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct Valid {
  const char* text;
  int value;
};

class StrToIntValid : public ::testing::TestWithParam<Valid> {};

TEST_P(StrToIntValid, ConvertsDecimalText) {
  EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
}

// The accepted table covers both signs, "-0", leading zeros, and the exact int limits at both
// ends.
INSTANTIATE_TEST_SUITE_P(Table, StrToIntValid,
                         ::testing::Values(Valid{"0", 0}, Valid{"7", 7}, Valid{"32", 32},
                                           Valid{"+64", 64}, Valid{"-1", -1}, Valid{"-0", 0},
                                           Valid{"007", 7}, Valid{"2147483647", INT_MAX},
                                           Valid{"-2147483648", INT_MIN},
                                           Valid{"00000000000000000000042", 42}));

class StrToIntInvalid : public ::testing::TestWithParam<std::string> {};

TEST_P(StrToIntInvalid, RaisesTheConversionErrorWithTheText) {
  const std::string text = GetParam();
  try {
    StrToInt(text);
    // This is reached only when StrToInt returned instead of throwing, so the test fails here.
    FAIL() << "no error for '" << text << "'";
  } catch (const EConvertError& e) {
    EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid integer value");
  }
}

// Each entry must be refused: empty text, bare or doubled signs, fractions and exponents, spaces
// on either side, prefixes, values one past INT_MAX or INT_MIN, and non-ASCII digits.
INSTANTIATE_TEST_SUITE_P(Table, StrToIntInvalid,
                         ::testing::Values("", "+", "-", "1.5", "12a", " 7", "7 ", "0x10", "$10",
                                           "--1", "+-1", "1e3", "99999999999", "2147483648",
                                           "-2147483649", "１２", "六十四"));

// An embedded NUL must not end the number early.
TEST(StrToInt, EmbeddedNulIsNotAnInteger) {
  // The view is given its length of three, so the NUL stays inside the text; a conversion that
  // stopped at the NUL would return 1 instead of throwing.
  EXPECT_THROW(StrToInt(std::string_view("1\0"
                                         "2",
                                         3)),
               EConvertError);
}

}  // namespace
