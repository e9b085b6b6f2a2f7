/*
 * Checks what a raw name is turned into: a table pairs inputs with exact expected outputs, then a
 * second test feeds results back in to show which of them settle after one pass. Forbidden
 * punctuation becomes an underscore, while control characters disappear without a substitute.
 */
#include "files/sanitize.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using qn::files::sanitize_file_name;

TEST(SanitizeFileName, Table) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::string untitled = "Без названия";
    // Literals such as "a\x7f" "b" are split because a hex escape takes in every hex digit after
    // it, so an unsplit b would become part of the escape.
    const Case cases[] = {
        {"Отчёт: итог/2024?", "Отчёт_ итог_2024_"},
        {"A<B>C", "A_B_C"},
        {"\"quoted\"", "_quoted_"},
        {"a*b\\c|d", "a_b_c_d"},
        {"a\tb\nc", "abc"},                          // control characters vanish
        {"a\x7f" "b\u0085c\u009f", "abc"},           // DEL and C1 controls too
        {"  name. . ", "name"},
        {"", untitled},
        {"...", untitled},
        {" ", untitled},
        {"\u00A0", untitled},
        {"\u00A0name", "name"},
        {"a.\u3000", "a."},                          // the dot survives the ideographic space
        {"con", "con_"},
        {"nul ", "nul_"},
        {"CON..", "CON_"},
        {"con.txt", "con_.txt"},                     // mended before the dot: the extension stays
        {"cOn.Txt", "cOn_.Txt"},
        {"aux.tar.gz", "aux_.tar.gz"},
        {"nul .txt", "nul _.txt"},                   // Windows ignores the blank before the dot
        {"LPT1", "LPT1_"},
        {"com9.x", "com9_.x"},
        {"COM\u00B9.log", "COM\u00B9_.log"},
        {"prn-1.txt", "prn-1.txt"},
        {"COM0", "COM0"},
        {"COM10", "COM10"},
        {"console", "console"},
        {".con", ".con"},
        {"e\u0301", "\u00E9"},                       // NFC
        {"Новая папка", "Новая папка"},
        {"a\uFF1Ab", "a\uFF1Ab"},                    // full-width look-alikes stay
        {"a\xFF" "b", "a\uFFFD" "b"},                // a broken byte becomes U+FFFD
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in), c.out) << c.in;
}

// The first pass on "a." plus U+3000 drops the ideographic space and leaves "a."; only the second
// pass meets the dot at the end and gives "a". A mended name is stable: "con" becomes "con_",
// which is no longer reserved.
TEST(SanitizeFileName, SecondRunChangesOnlyATrailingDot) {
    EXPECT_EQ(sanitize_file_name(sanitize_file_name("a.\u3000")), "a");
    for (const char* stable : {"con", "com1.txt", "Отчёт: итог/2024?", "  name. . ", "", "e\u0301"}) {
        const std::string once = sanitize_file_name(stable);
        EXPECT_EQ(sanitize_file_name(once), once) << stable;
    }
}

}  // namespace
