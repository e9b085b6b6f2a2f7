#include <gtest/gtest.h>

#include "base/text.h"

namespace text = qn::base::text;

namespace {

TEST(Text, FullLowerCaseMapping) {
    EXPECT_EQ(text::lowercase_full("Sub2 ПАПКА"), "sub2 папка");
    EXPECT_EQ(text::lowercase_full("\xC4\xB0stanbul"), "i\xCC\x87stanbul");  // İ takes two scalars
    // The capital sigma is final only after a letter and before none.
    EXPECT_EQ(text::lowercase_full("ΟΔΟΣ"), "οδος");
    EXPECT_EQ(text::lowercase_full("ΟΔΟΣ.txt"), "οδοσ.txt");
    EXPECT_EQ(text::lowercase_full("ΟΔΟΣ 2"), "οδος 2");
    EXPECT_EQ(text::lowercase_full("Σ"), "σ");
    EXPECT_EQ(text::lowercase_full("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
