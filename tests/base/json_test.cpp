/*
 * Pins the JSON reader, the writer and the typed accessors down to the exact text of their
 * messages. Text goes through parse, which sorts members by name, or parse_ordered, which keeps
 * the order of the text. The results are checked by kind, by value, or by writing them out again.
 * The accessors then turn a parsed value into a C++ type, or refuse it with a message naming what
 * was found and what was expected. Reading is strict by default, and options relax the handling of
 * a byte order mark and of repeated names.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"

namespace json = qn::base::json;

namespace {

// Accepted text gives "(parsed)", so a case that should have been refused shows up as a plain
// mismatch and the missing error is never read.
std::string error_of(std::string_view text, json::ReadOptions options = {}) {
    const auto parsed = json::parse(text, options);
    return parsed ? "(parsed)" : parsed.error().message;
}

json::Value must_parse(std::string_view text) {
    auto parsed = json::parse(text);
    // A fatal assertion cannot be used in a function that returns a value. The failure is recorded
    // here, and the caller goes on with a null value.
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().message);
    return parsed ? *parsed : json::Value{};
}

struct Refusal {
    std::string text;
    std::string message;
};

TEST(JsonRead, RefusesMalformedTextWithPosition) {
    // Columns count the bytes read on the current line, including the offending one: in "1 x" the
    // x is the third. At the end of the text the column is the number of bytes already read, and a
    // line break moves to the next line at column 0. A repeated name is refused before its value
    // is read, so the broken "[}" after the second "a" is not what gets reported. Invalid UTF-8 is
    // reported without a position and ahead of trailing characters.
    const Refusal cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"x", "expected value at line 1 column 1"},
        {"1 x", "trailing characters at line 1 column 3"},
        {"1x", "trailing characters at line 1 column 2"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"trUe", "expected ident at line 1 column 3"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1x]", "expected `,` or `]` at line 1 column 3"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{,}", "key must be a string at line 1 column 2"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
        {R"({"a":1,2})", "key must be a string at line 1 column 8"},
        {R"({"a": 1, "a": 2})", "duplicate field `a` at line 1 column 12"},
        // The position is taken after the blanks that follow the repeated name.
        {R"({"a":1,"a" :2})", "duplicate field `a` at line 1 column 11"},
        {R"({"x":{"a":1,"a":[}})", "duplicate field `a` at line 1 column 15"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-01", "invalid number at line 1 column 3"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1ex", "invalid number at line 1 column 3"},
        {".5", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[-1e400]", "number out of range at line 1 column 7"},
        {"0.5e99999999999", "number out of range at line 1 column 14"},
        {"\"abcd", "EOF while parsing a string at line 1 column 5"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\)", "EOF while parsing a string at line 1 column 2"},
        {R"("\u12x4")", "invalid escape at line 1 column 7"},
        {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        {R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
        {R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\uD800)", "EOF while parsing a string at line 1 column 7"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"[\n  1,\n  x]", "expected value at line 3 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"\"\xFF\"", "stream did not contain valid UTF-8"},
        {"{\"a\":1} \xC3", "stream did not contain valid UTF-8"},
        {"\"\xED\xA0\x80\"", "stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << "input: " << c.text;
}

TEST(JsonRead, SkipsByteOrderMarkOnlyWhenAsked) {
    json::ReadOptions skip;
    // Off by default: the refusal table expects the same mark to fail at column 1.
    skip.skip_bom = true;
    ASSERT_TRUE(json::parse("\xEF\xBB\xBF{\"a\":1}", skip));
    // Positions count from the text after the mark.
    EXPECT_EQ(error_of("\xEF\xBB\xBFx", skip), "expected value at line 1 column 1");
}

TEST(JsonRead, KeepsNumberKindsApart) {
    const auto zero = must_parse("0");
    EXPECT_TRUE(zero.is_number_unsigned());

    const auto negative = must_parse("-1");
    // The integer check is also true for unsigned values, so both conditions are needed to show
    // that the value is held as signed.
    EXPECT_TRUE(negative.is_number_integer() && !negative.is_number_unsigned());
    EXPECT_EQ(negative.get<std::int64_t>(), -1);

    // This is 2^64 - 1, the largest value that still has an integer form.
    const auto max_unsigned = must_parse("18446744073709551615");
    ASSERT_TRUE(max_unsigned.is_number_unsigned());
    EXPECT_EQ(max_unsigned.get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());

    const auto min_signed = must_parse("-9223372036854775808");
    ASSERT_TRUE(min_signed.is_number_integer() && !min_signed.is_number_unsigned());
    EXPECT_EQ(min_signed.get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());

    // Past 64 bits an integer literal reads as a float.
    const auto too_big = must_parse("18446744073709551616");
    ASSERT_TRUE(too_big.is_number_float());
    // 2^64 is a power of two, so the double holds it exactly.
    EXPECT_EQ(too_big.get<double>(), 18446744073709551616.0);
    const auto too_small = must_parse("-9223372036854775809");
    ASSERT_TRUE(too_small.is_number_float());
    // The double nearest to this literal is -2^63, which would fit a signed integer. Only the kind
    // shows that the text was past the range.
    EXPECT_EQ(too_small.get<double>(), -9223372036854775809.0);

    // "-0" has no integer form.
    const auto minus_zero = must_parse("-0");
    ASSERT_TRUE(minus_zero.is_number_float());
    // Negative zero compares equal to zero, so only the sign bit can tell them apart.
    EXPECT_TRUE(std::signbit(minus_zero.get<double>()));

    // A point or an exponent makes a number a float even when its value is whole, as in "1e2".
    for (const char* text : {"1.0", "1e2", "1E+2", "2.5e-3", "0e0"}) {
        EXPECT_TRUE(must_parse(text).is_number_float()) << text;
    }
    EXPECT_EQ(must_parse("1E+2").get<double>(), 100.0);

    // Exponents past 32 bits that can only shrink the value give zero.
    for (const char* text : {"1e-99999999999", "0e99999999999", "0.0e99999999999"}) {
        const auto v = must_parse(text);
        ASSERT_TRUE(v.is_number_float()) << text;
        EXPECT_EQ(v.get<double>(), 0.0) << text;
    }
    // Too small for a double, so it becomes zero, whereas a number too large, such as 1e400, is
    // refused.
    EXPECT_EQ(must_parse("1e-400").get<double>(), 0.0);
}

TEST(JsonRead, DecodesStrings) {
    struct Case {
        std::string text;
        std::string value;
    };
    // The pair D83D DE00 joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is F0 9F 98 80
    // in UTF-8. The NUL case needs an explicit length, and byte 7F may stand unescaped because the
    // refused control range ends at 1F.
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u00e9\u00C9")", "\xC3\xA9\xC3\x89"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        {R"("\u0000")", std::string("\0", 1)},
        {"\"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80\"", "привет 😀"},
        {"\"\x7F\"", "\x7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(must_parse(c.text).get<std::string>(), c.value) << c.text;
}

TEST(JsonRead, AcceptsBlanksAroundTokens) {
    const auto v = must_parse(" \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" :null } \n");
    // Writing the value back without blanks shows that none of them became part of a name or
    // value.
    EXPECT_EQ(json::write(v), R"({"a":[1,2],"b":null})");
}

TEST(JsonRead, LimitsNesting) {
    // 127 open levels are accepted and the 128th is refused, at the bracket that opens it.
    const std::string deep_ok = std::string(127, '[') + std::string(127, ']');
    EXPECT_TRUE(json::parse(deep_ok));
    const std::string too_deep = std::string(128, '[') + std::string(128, ']');
    EXPECT_EQ(error_of(too_deep), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    // Each level adds five bytes, so the 128th brace is byte 127 * 5 + 1 = 636. The text is never
    // closed, yet the limit is reported first.
    for (int k = 0; k < 128; ++k) objects += "{\"a\":";
    EXPECT_EQ(error_of(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonRead, DuplicateNames) {
    EXPECT_TRUE(json::parse(R"([{"a":1},{"a":2}])"));  // separate objects

    json::ReadOptions last_wins;
    // With this option a later value replaces the earlier one, but the name keeps its first place:
    // "a" still comes before "b" in the ordered result.
    last_wins.duplicates_last_wins = true;
    const auto ordered = json::parse_ordered(R"({"a":1,"b":2,"a":3})", last_wins);
    ASSERT_TRUE(ordered);
    EXPECT_EQ(json::write(*ordered), R"({"a":3,"b":2})");
    const auto sorted = json::parse(R"({"b":1,"a":2,"b":3})", last_wins);
    ASSERT_TRUE(sorted);
    EXPECT_EQ(json::write(*sorted), R"({"a":2,"b":3})");

    const auto refused = json::parse_ordered(R"({"a":1,"a":2})");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "duplicate field `a` at line 1 column 10");
}

TEST(JsonRead, OrderedKeepsTextOrderFreeFormSortsByBytes) {
    const char* text = R"({"b":1,"a":2,"\u00e9":3,"Z":4})";
    const auto ordered = json::parse_ordered(text);
    const auto sorted = json::parse(text);
    ASSERT_TRUE(ordered && sorted);
    // Sorting goes by byte value: Z is 5A, a is 61, b is 62, and the accented letter starts with
    // C3, so capitals come first and non-ASCII names last.
    EXPECT_EQ(json::write(*ordered), "{\"b\":1,\"a\":2,\"\xC3\xA9\":3,\"Z\":4}");
    EXPECT_EQ(json::write(*sorted), "{\"Z\":4,\"a\":2,\"b\":1,\"\xC3\xA9\":3}");
}

TEST(JsonRead, ManyMembersStayFast) {
    std::string text = "{";
    // A comma goes before each member but the first. Comparing each new name with all earlier ones
    // to find duplicates would take about 1.25 billion comparisons at this size.
    for (int k = 0; k < 50000; ++k) text += (k ? ",\"" : "\"") + std::to_string(k) + "\":" + std::to_string(k);
    text += "}";
    const auto parsed = json::parse_ordered(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->size(), 50000U);
    EXPECT_EQ(parsed->begin().key(), "0");
}

struct FloatCase {
    double value;
    const char* text;
};

TEST(JsonWrite, FloatsShortestWithPointOrExponent) {
    // The text is the shortest that reads back to the same double. Plain digits run from 1e-5 up
    // to 1e15, while 1e-6 and 1e16 already take an exponent. Whole numbers get ".0" so that they
    // read back as floats. The literal ending in 993 is 2^53 + 1, which no double can hold, so it
    // is already 2^53 before writing.
    const FloatCase cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {1e-7, "1e-7"},
        {1e-6, "1e-6"},
        {1e-5, "0.00001"},
        {0.0001234, "0.0001234"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1e20, "1e20"},
        {1e21, "1e21"},
        {123456789012345680000.0, "1.2345678901234568e20"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {1e300, "1e300"},
        {-2.5e-10, "-2.5e-10"},
        {1920.0, "1920.0"},
        {9007199254740993.0, "9007199254740992.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::float_text(c.value), c.text);
        EXPECT_EQ(json::write(json::Value(c.value)), c.text);
        const auto back = json::parse(c.text);
        ASSERT_TRUE(back && back->is_number_float()) << c.text;
        const double read = back->get<double>();
        // Compares the bits, since an ordinary comparison would let a lost minus sign on zero
        // pass.
        EXPECT_EQ(std::memcmp(&read, &c.value, sizeof read), 0) << c.text << " does not read back";
    }
}

TEST(JsonWrite, NonFiniteFloatsAreNull) {
    json::Value v = json::Value::array();
    v.push_back(std::numeric_limits<double>::quiet_NaN());
    v.push_back(std::numeric_limits<double>::infinity());
    v.push_back(-std::numeric_limits<double>::infinity());
    // JSON has no notation for these values. float_text still names them, as the next check shows
    // for minus infinity.
    EXPECT_EQ(json::write(v), "[null,null,null]");
    EXPECT_EQ(json::float_text(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(JsonWrite, EscapesStrings) {
    // Only the quote, the backslash and bytes below 20 hex are escaped. The slash, byte 7F and
    // UTF-8 letters go out as they are.
    const std::string raw = "a\"b\\c\n\t\r\b\f\x01\x1f\x7f/\xC3\xA9\xF0\x9F\x98\x80";
    EXPECT_EQ(json::write(json::Value(raw)),
              "\"a\\\"b\\\\c\\n\\t\\r\\b\\f\\u0001\\u001f\x7f/\xC3\xA9\xF0\x9F\x98\x80\"");
    EXPECT_EQ(json::write(json::Value(std::string("\0", 1))), "\"\\u0000\"");
}

TEST(JsonWrite, RepairsBrokenTextInsteadOfFailing) {
    json::Record r;
    // E2 82 begins a three-byte character that the "y" cuts short, and the pair becomes one
    // replacement character. In the next value C0 can never start a character and AF cannot stand
    // alone, so they become two. Names are repaired in the same way.
    r["a\xFF"] = "x\xE2\x82y";
    r["b"] = std::string("\xC0\xAF");
    EXPECT_EQ(json::write(r), "{\"a\xEF\xBF\xBD\":\"x\xEF\xBF\xBDy\",\"b\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

TEST(JsonWrite, NumbersAndLiterals) {
    json::Record r;
    // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal,
    // and the minus sign would be applied only afterwards.
    r["neg"] = std::int64_t{-9223372036854775807 - 1};
    r["max"] = std::numeric_limits<std::uint64_t>::max();
    r["t"] = true;
    r["n"] = nullptr;
    EXPECT_EQ(json::write(r), R"({"neg":-9223372036854775808,"max":18446744073709551615,"t":true,"n":null})");
}

TEST(JsonWrite, PrettyLayout) {
    const auto record = json::parse_ordered(
        R"({"name":"x","list":[1,2.5],"empty":{},"none":[],"nested":{"k":true,"deep":[{}]}})");
    ASSERT_TRUE(record);
    // Empty objects and arrays stay on one line at any depth, while filled ones put each member on
    // a line of its own, two blanks deeper per level.
    EXPECT_EQ(json::write_pretty(*record),
              "{\n"
              "  \"name\": \"x\",\n"
              "  \"list\": [\n"
              "    1,\n"
              "    2.5\n"
              "  ],\n"
              "  \"empty\": {},\n"
              "  \"none\": [],\n"
              "  \"nested\": {\n"
              "    \"k\": true,\n"
              "    \"deep\": [\n"
              "      {}\n"
              "    ]\n"
              "  }\n"
              "}");
    // The second argument is the indent per level, here four in place of two.
    EXPECT_EQ(json::write_pretty(json::Value::parse("[1]"), 4), "[\n    1\n]");
    EXPECT_EQ(json::write_pretty(json::Value::object()), "{}");
}

TEST(JsonWrite, ReadWriteRoundTrip) {
    const char* text =
        R"({"z":[1,-2,3.25,1e-7,null,true,false,"\u0001\n"],"a":{"b":{}},"m":18446744073709551615,"s":"привет 😀"})";
    const auto first = json::parse_ordered(text);
    ASSERT_TRUE(first);
    const auto again = json::parse_ordered(json::write(*first));
    ASSERT_TRUE(again);
    // Value equality and equal text are both checked, as comparing floats by value alone would not
    // notice a changed sign of zero. The pretty form must lead to the same value as the compact
    // one.
    EXPECT_EQ(*first, *again);
    EXPECT_EQ(json::write(*again), json::write(*first));
    const auto pretty_again = json::parse_ordered(json::write_pretty(*first));
    ASSERT_TRUE(pretty_again);
    EXPECT_EQ(*pretty_again, *first);
}

enum class Want { String, Bool, I64, U64, U32, F64, Usize };

struct Typed {
    Want want;
    const char* json;
    std::string expected;  // the value as text, or "! " and the refusal
};

// Brings results of different types to one text form so that a single table can hold them. The
// branches are chosen at compile time because each compiles only for its own types. A bool falls
// into the last one, which is why false is expected as "0", and a double goes through float_text,
// so 30 appears as "30.0".
template <class T>
std::string shown(const qn::base::Result<T>& r) {
    if (!r) return "! " + r.error().message;
    if constexpr (std::is_same_v<T, std::string>) {
        return *r;
    } else if constexpr (std::is_same_v<T, double>) {
        return json::float_text(*r);
    } else {
        return std::to_string(*r);
    }
}

// Picks the accessor at run time, since a table row cannot carry a template argument. A new
// enumerator needs a case here, or it would fall through to the empty string.
std::string extract(Want want, const json::Value& v) {
    switch (want) {
        case Want::String: return shown(json::as_string(v));
        case Want::Bool: return shown(json::as_bool(v));
        case Want::I64: return shown(json::as_i64(v));
        case Want::U64: return shown(json::as_u64(v));
        case Want::U32: return shown(json::as_u32(v));
        case Want::F64: return shown(json::as_f64(v));
        case Want::Usize: return shown(json::as_usize(v));
    }
    return {};
}

TEST(JsonTyped, ReadsOrRefusesWithDecoderTexts) {
    // An integer outside the target range is an "invalid value", and anything of another kind is
    // an "invalid type". So 4294967296 is a bad value for u32, while 2.0 is a bad type even though
    // it is whole. 2^64 has already become a float in the parser, so usize refuses it by type.
    // Only f64 converts, taking integers as well as floats.
    const Typed cases[] = {
        {Want::U32, "4294967295", "4294967295"},
        {Want::U32, "4294967296", "! invalid value: integer `4294967296`, expected u32"},
        {Want::U32, "-1", "! invalid value: integer `-1`, expected u32"},
        {Want::U32, "1.5", "! invalid type: floating point `1.5`, expected u32"},
        {Want::U32, "2.0", "! invalid type: floating point `2.0`, expected u32"},
        {Want::U32, "\"8000\"", "! invalid type: string \"8000\", expected u32"},
        {Want::U32, "null", "! invalid type: null, expected u32"},
        {Want::Usize, "-1", "! invalid value: integer `-1`, expected usize"},
        {Want::Usize, "18446744073709551616", "! invalid type: floating point `1.8446744073709552e19`, expected usize"},
        {Want::U64, "1e300", "! invalid type: floating point `1e300`, expected u64"},
        {Want::U64, "18446744073709551615", "18446744073709551615"},
        {Want::I64, "-5", "-5"},
        {Want::I64, "9223372036854775807", "9223372036854775807"},
        {Want::I64, "9223372036854775808", "! invalid value: integer `9223372036854775808`, expected i64"},
        {Want::I64, "true", "! invalid type: boolean `true`, expected i64"},
        {Want::F64, "30", "30.0"},
        {Want::F64, "-3", "-3.0"},
        {Want::F64, "0.25", "0.25"},
        {Want::F64, "\"5\"", "! invalid type: string \"5\", expected f64"},
        {Want::F64, "[]", "! invalid type: sequence, expected f64"},
        {Want::Bool, "false", "0"},
        {Want::Bool, "0", "! invalid type: integer `0`, expected a boolean"},
        {Want::Bool, "\"x\"", "! invalid type: string \"x\", expected a boolean"},
        {Want::String, "\"ok\"", "ok"},
        {Want::String, "null", "! invalid type: null, expected a string"},
        {Want::String, "{}", "! invalid type: map, expected a string"},
        {Want::String, "5", "! invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) EXPECT_EQ(extract(c.want, must_parse(c.json)), c.expected) << c.json;
}

TEST(JsonTyped, QuotesStringsWithBackslashEscapes) {
    struct Case {
        std::string raw;
        std::string described;
    };
    // Letters outside ASCII stay readable, but a combining accent or a no-break space would be
    // hard to see in a message and appears as its code point. That literal is split before the "b"
    // because b is a hex digit and would otherwise join the escape.
    const Case cases[] = {
        {"a\"b\\c", R"(string "a\"b\\c")"},
        {"\n\t\r", R"(string "\n\t\r")"},
        {std::string("\0\x01", 2), R"(string "\0\u{1}")"},
        {"привет", "string \"привет\""},
        {"e\xCC\x81", R"(string "e\u{301}")"},        // combining acute
        {"a\xC2\xA0" "b", R"(string "a\u{a0}b")"},   // no-break space
        {"a b", R"(string "a b")"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::describe_unexpected(json::Value(c.raw)), c.described);
}

TEST(JsonTyped, FieldRefusals) {
    EXPECT_EQ(json::missing_field("path").message, "missing field `path`");
    EXPECT_EQ(json::duplicate_field("name").message, "duplicate field `name`");
    // The expectation text goes into the message as given, so the caller supplies the whole
    // wording, including "struct".
    EXPECT_EQ(json::invalid_type(json::Value(5), "struct ExportClip").message,
              "invalid type: integer `5`, expected struct ExportClip");
    EXPECT_EQ(json::invalid_value(json::Value(-1), "usize").message, "invalid value: integer `-1`, expected usize");
}

}  // namespace
