/*
 * Checks how a JSON list of export adjustments is read, both as objects with keys and as arrays by
 * position. Each text goes through read_both or run_cases together with the two entry points,
 * read_export_adjusts and parse_export_adjusts. The accepted texts are compared field by field or
 * as whole records, and the refused ones by their exact message, so rewording a message breaks
 * these tests.
 */
#include "media/records/export_adjust.h"

#include <gtest/gtest.h>

#include "both_roads.h"

namespace qn::media {
namespace {

using testing::edit;
using testing::read_both;

// The smallest accepted object, with the four required keys only. The refusal cases edit this
// text, so each of them differs from a valid span in one place.
constexpr std::string_view span = R"({"after":0,"at":1.5,"dur":2,"fx":"hue=s=0,"})";

base::Result<std::vector<ExportAdjust>> spans_of(std::string_view text) {
    return read_both(text, read_export_adjusts, parse_export_adjusts);
}

std::string list_of(std::string_view one) { return "[" + std::string(one) + "]"; }

TEST(ExportAdjust, FourRequiredKeysTakeTheAbsentValues) {
    auto spans = spans_of(list_of(span));
    ASSERT_TRUE(spans) << spans.error().message;
    ASSERT_EQ(spans->size(), 1u);
    // The keys left out become no matte, empty lists and a before of 0.
    EXPECT_EQ(spans->front(), (ExportAdjust{0, 1.5, 2.0, "hue=s=0,", std::nullopt, {}, {}, {}, 0}));

    auto full = spans_of(list_of(R"({"after":3,"at":-1,"dur":3,"fx":"f,","matte":"m.png",
      "matte_segs":[{"from":0,"to":1,"path":"a.png"}],"imgs":[["l","p"]],"only":[0,2],"before":1})"));
    ASSERT_TRUE(full) << full.error().message;
    const ExportAdjust& got = full->front();
    EXPECT_EQ(got.matte, "m.png");
    EXPECT_EQ(got.matte_segs, (std::vector<MatteSeg>{{0, 1, "a.png"}}));
    // An image given as a pair of label and path gets false and 0 for its other four fields.
    EXPECT_EQ(got.imgs, (std::vector<FxImage>{{"l", "p", false, false, 0, 0}}));
    EXPECT_EQ(got.only, (std::vector<std::uint64_t>{0, 2}));
    EXPECT_EQ(got.before, 1u);
    EXPECT_EQ(got.at, -1.0);  // the reader keeps what the pipeline clamps

    // The same record by position. Items follow the order of the fields, so the nested segment and
    // image are arrays too, and the result must equal the one read from keys.
    auto positional = spans_of(R"([[3,-1,3,"f,","m.png",[[0,1,"a.png"]],[["l","p"]],[0,2],1]])");
    ASSERT_TRUE(positional) << positional.error().message;
    EXPECT_EQ(*positional, *full);
    // Four items are enough because the other five have defaults; the three-item case among the
    // refusals is one too few.
    auto four = spans_of(R"([[0,1.5,2,"hue=s=0,"]])");
    ASSERT_TRUE(four);
    EXPECT_EQ(*four, *spans);
}

// An empty message marks a text that must be accepted. A null is fine for matte, which may be
// absent, but not for the lists: they can be left out, yet a null is no sequence.
TEST(ExportAdjust, Refusals) {
    testing::run_cases<std::vector<ExportAdjust>>(
        {
            {"empty", "[]", ""},
            {"null", "null", "invalid type: null, expected a sequence"},
            {"holding null", "[null]", "invalid type: null, expected struct ExportAdjust"},
            {"no fx", list_of(edit(span, "{}", {"fx"})), "missing field `fx`"},
            {"after -1", list_of(edit(span, R"({"after":-1})")), "invalid value: integer `-1`, expected usize"},
            {"after 2.0", list_of(edit(span, R"({"after":2.0})")), "invalid type: floating point `2.0`, expected usize"},
            {"only 3", list_of(edit(span, R"({"only":3})")), "invalid type: integer `3`, expected a sequence"},
            {"only holding 2.5", list_of(edit(span, R"({"only":[1,2.5]})")),
             "invalid type: floating point `2.5`, expected usize"},
            {"only null", list_of(edit(span, R"({"only":null})")), "invalid type: null, expected a sequence"},
            {"matte null", list_of(edit(span, R"({"matte":null})")), ""},
            {"matte_segs null", list_of(edit(span, R"({"matte_segs":null})")), "invalid type: null, expected a sequence"},
            {"imgs element without path", list_of(edit(span, R"({"imgs":[{"label":"l"}]})")), "missing field `path`"},
            {"a span and then 5", "[" + std::string(span) + ",5]", "invalid type: integer `5`, expected struct ExportAdjust"},
            {"three items", R"([[0,1,2]])", "invalid length 3, expected struct ExportAdjust with 9 elements"},
            {"ten items", R"([[0,1,2,"f",null,[],[],[],0,0]])", "invalid length 10, expected fewer elements in array"},
            {"before -1", list_of(edit(span, R"({"before":-1})")), "invalid value: integer `-1`, expected usize"},
        },
        read_export_adjusts, parse_export_adjusts);
}

// The index of a key is its place in the positional form, so after is 0 and before, the ninth
// field, is 8.
TEST(ExportAdjust, FieldKeysMatchExactly) {
    EXPECT_EQ(export_adjust_field("after"), 0u);
    EXPECT_EQ(export_adjust_field("before"), 8u);
    EXPECT_FALSE(export_adjust_field("After"));
}

}  // namespace
}  // namespace qn::media
