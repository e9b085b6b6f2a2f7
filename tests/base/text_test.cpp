/*
 * Checks the text helpers against tables of input and expected output, with most of the awkward
 * input spelled as raw UTF-8 bytes. Each table test runs through its rows with EXPECT_EQ, which
 * reports a bad row along with its input and still goes on to the next. The tests share only the
 * row types and the bytes of the replacement character, so they can run in any order. Malformed
 * bytes turn up in most of the tests, because how each helper treats them is part of what is
 * pinned down.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/text.h"

namespace text = qn::base::text;

namespace {

struct Pair {
    std::string in;
    std::string out;
};

// The limit counts scalars in CutsByScalars but bytes in CutsBytesOnBoundaries.
struct Cut {
    std::string in;
    std::size_t limit;
    std::string out;
};

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Text, TrimsUnicodeWhiteSpace) {
    // Literals are split before a or b because those are hex digits, which a preceding \x escape
    // would otherwise swallow.
    const Pair cases[] = {
        {"  abc  ", "abc"},
        {"\t\n\v\f\r x \xC2\x85", "x"},                                     // C0 blanks and NEL
        {"\xC2\xA0\xE3\x80\x80привет\xE2\x80\xA8", "привет"},               // NBSP, ideographic space, line sep.
        {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A" "a\xE2\x80\xAF\xE2\x81\x9F", "a"},
        {"a\xC2\xA0" "b", "a\xC2\xA0" "b"},                                  // inner blanks stay
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},        // zero-width space is not white space
        {"   ", ""},
        {"", ""},
        {"x \xFF", "x \xFF"},  // a broken byte is not white space
        {" \xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::trim_unicode(c.in), c.out) << c.in;
    // The one-sided trims must leave the blank at the other end alone.
    EXPECT_EQ(text::trim_start_unicode("\xC2\xA0 a "), "a ");
    EXPECT_EQ(text::trim_end_unicode(" a\xE3\x80\x80"), " a");
}

TEST(Text, CutsByScalars) {
    const Cut cases[] = {
        {"привет", 3, "при"},
        {"a\xF0\x9F\x98\x80" "b", 2, "a\xF0\x9F\x98\x80"},
        {"e\xCC\x81x", 1, "e"},  // a combining mark is a scalar of its own
        {"e\xCC\x81x", 2, "e\xCC\x81"},
        {"abc", 0, ""},
        {"abc", 10, "abc"},
        {"", 3, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text::cut_chars(c.in, c.limit), c.out) << c.in << " / " << c.limit;
}

TEST(Text, CutsBytesOnBoundaries) {
    // Each Cyrillic letter takes two bytes, so a limit of 3 has room for one letter and 4 for two.
    // A four-byte emoji under a limit of 3 leaves nothing.
    const Cut cases[] = {
        {"привет", 3, "п"},
        {"привет", 4, "пр"},
        {"\xF0\x9F\x98\x80", 3, ""},
        {"a\xF0\x9F\x98\x80", 4, "a"},
        {"a\xF0\x9F\x98\x80", 5, "a\xF0\x9F\x98\x80"},
        {"abc", 0, ""},
        {"abc", 3, "abc"},
        {"abc", 100, "abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::cut_bytes_at_boundary(c.in, c.limit), c.out) << c.in << " / " << c.limit;
    }
}

TEST(Text, CountsScalars) {
    EXPECT_EQ(text::scalar_count("привет"), 6U);
    EXPECT_EQ(text::scalar_count("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), 2U);
    EXPECT_EQ(text::scalar_count("e\xCC\x81"), 2U);
    // A broken byte counts as one, just like a scalar.
    EXPECT_EQ(text::scalar_count("a\xFF" "b"), 3U);
    EXPECT_EQ(text::scalar_count(""), 0U);
}

TEST(Text, ValidatesUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // The row with a NUL passes its length, since a plain literal would end at the NUL. In the
    // euro row the sign fills bytes 7 to 9 and so straddles the first eight-byte boundary.
    const Case cases[] = {
        {"", true},
        {"привет", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xEF\xBF\xBF", true},        // a noncharacter is still a scalar
        {"\xF4\x8F\xBF\xBF", true},    // U+10FFFF
        {"\xC0\xAF", false},           // overlong
        {"\xE0\x80\xAF", false},       // overlong
        {"\xED\xA0\x80", false},       // surrogate
        {"\xF4\x90\x80\x80", false},   // beyond U+10FFFF
        {"\xE2\x82", false},           // cut short
        {"\x80", false},               // lone continuation
        {"\xF8\x88\x80\x80\x80", false},
        {std::string("a\0b", 3), true},
        // Faults after, inside and at the end of runs of plain ASCII words.
        {"12345678\x80", false},
        {"1234567\xE2\x82\xAC" "12345678", true},
        {"12345678abcdefg\xC0", false},
        {"1234567812345678\xED\xA0\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Text, RepairsEachBrokenRunWithOneReplacement) {
    // E2 82 is a sound start of a longer sequence, so it earns one mark. After ED only 80 to 9F
    // may follow, so ED, A0 and 80 each break alone, as do C0 and AF.
    const Pair cases[] = {
        {"a\xFF" "b", "a" + kFffd + "b"},
        {"\xE2\x82", kFffd},                       // one run, one mark
        {"\xE2\x82x", kFffd + "x"},
        {"\xF0\x9F\x98", kFffd},
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},   // a surrogate is three runs
        {"\xC0\xAF", kFffd + kFffd},
        {"привет", "привет"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::to_valid_utf8(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Text, NormalisesToNfc) {
    const Pair cases[] = {
        {"e\xCC\x81", "\xC3\xA9"},
        {"\xD0\xB8\xD0\x86", "\xD0\xB8\xD0\x86"},  // и + І: nothing composes
        {"\xD0\xB8\xCC\x86", "\xD0\xB9"},          // и + breve → й
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFF", "a" + kFffd},
    };
    // The last row shows that nfc also repairs broken bytes instead of passing them through.
    for (const auto& c : cases) EXPECT_EQ(text::nfc(c.in), c.out) << c.in;
}

TEST(Text, CaseMappings) {
    EXPECT_EQ(text::lowercase_ascii("ABC Привет"), "abc Привет");
    EXPECT_EQ(text::lowercase("ПРИВЕТ World Ё"), "привет world ё");
    EXPECT_EQ(text::uppercase("привет world ё straße"), "ПРИВЕТ WORLD Ё STRASSE");
    EXPECT_EQ(text::uppercase("a\xFF" "b"), "A\xEF\xBF\xBD" "B") << "broken bytes become U+FFFD";
    // The full mapping: ligatures and letters whose capital is more than one character.
    EXPECT_EQ(text::uppercase("ﬁle ﬃ ﬆ ŉ ǰ"), "FILE FFI ST ʼN J\u030C");
    EXPECT_EQ(text::uppercase("\u0390 \u1FB3"), "\u0399\u0308\u0301 \u0391\u0399");
    EXPECT_EQ(text::casefold("Straße ПРИВЕТ"), "strasse привет");
    // Compares two folded forms, the titlecase digraph and the lowercase one, without fixing what
    // they fold to.
    EXPECT_EQ(text::casefold("ǅ"), text::casefold("ǆ"));
}

TEST(Text, EncodesScalars) {
    std::string out;
    // The last two values are a surrogate and one past U+10FFFF, written as numbers because no
    // character literal can hold them; each must append U+FFFD.
    for (const char32_t c : {U'a', U'п', U'€', U'😀', char32_t{0xD800}, char32_t{0x110000}}) text::append_utf8(out, c);
    EXPECT_EQ(out, "aп€😀" + kFffd + kFffd);
}

}  // namespace
