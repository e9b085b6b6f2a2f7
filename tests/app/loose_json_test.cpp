/*
 * Checks two lenient readers of JSON values. json_is_number_like takes real numbers and strings
 * that spell one, giving nullopt for the rest; json_byte_array takes only arrays of whole numbers
 * from 0 to 255. The tests are tables of JSON text: parsed turns a row into a Value, the reader
 * runs on it, and the optional result is compared with the expected one. NaN has a test of its own
 * because it never equals itself.
 */
#include "app/dispatch/loose_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json.h"

namespace qn::app {
namespace {

base::json::Value parsed(std::string_view text) {
    auto value = base::json::parse(text);
    EXPECT_TRUE(value) << text;
    // A row that does not parse is recorded as a failure above, and a default Value goes back so
    // the caller never dereferences an empty result.
    return value ? *value : base::json::Value();
}

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(LooseJson, NumberLikeValues) {
    struct Case {
        const char* json;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"3", 3.0},
        {"-7", -7.0},
        {"18446744073709551615", 18446744073709551615.0},
        {"2.5", 2.5},
        {R"(" -23.5 ")", -23.5},
        {R"("\t\n+4\u00a0\u2003")", 4.0},  // Unicode white space is trimmed too
        {R"("1e3")", 1000.0},
        {R"("1E-2")", 0.01},
        {R"(".5")", 0.5},
        {R"("5.")", 5.0},
        {R"("-inf")", -inf},
        {R"("Infinity")", inf},
        {R"("+INF")", inf},
        {R"("1e400")", inf},
        {R"("-1e400")", -inf},
        {R"("1e-400")", 0.0},
        {R"("-23.5 dB")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("  ")", std::nullopt},
        {R"(".")", std::nullopt},
        {R"("1e")", std::nullopt},
        {R"("0x10")", std::nullopt},
        {R"("1,5")", std::nullopt},
        {R"("--1")", std::nullopt},
        {R"("infinit")", std::nullopt},
        {R"x("nan(1)")x", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"a":1})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        auto got = json_is_number_like(parsed(c.json));
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        // Both sides must agree on having a value before either is dereferenced. The comparison is
        // exact and works for infinities too: "1e400" is beyond the range of double and must
        // become inf, while "1e-400" underflows to 0.
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        }
    }
}

TEST(LooseJson, NanWordsGiveNan) {
    for (const char* text : {R"("nan")", R"("-NaN")", R"(" NAN ")"}) {
        auto got = json_is_number_like(parsed(text));
        ASSERT_TRUE(got) << text;
        EXPECT_TRUE(std::isnan(*got)) << text;
    }
}

TEST(LooseJson, ByteArrays) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* json;
        std::optional<Bytes> expected;
    };
    // An empty array is a valid, empty byte string, not a refusal. One bad element refuses the
    // whole array, so [1,null] does not yield {1}; 1.0 is refused as well, though its value is
    // whole.
    const Case cases[] = {
        {"[0,255]", Bytes{0, 255}},
        {"[]", Bytes{}},
        {"[7,7,7]", Bytes{7, 7, 7}},
        {"[256]", std::nullopt},
        {"[1.0]", std::nullopt},
        {"[-1]", std::nullopt},
        {"[1,\"2\"]", std::nullopt},
        {"[1,null]", std::nullopt},
        {"[[1]]", std::nullopt},
        {R"({"0":1})", std::nullopt},
        {"\"AAE=\"", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json_byte_array(parsed(c.json)), c.expected);
    }
}

}  // namespace
}  // namespace qn::app
