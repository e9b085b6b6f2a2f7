/*
 * Checks how export settings are read from JSON, either as an object with keys or as an array
 * whose items stand in a fixed order, and which message a refused text gives. Most inputs are
 * variants of two constants, one with just the required keys and one with every member, changed by
 * `edit` or turned into an array by `positional`. They go to the two entry points,
 * `read_export_spec` and `parse_export_spec`, through `read_both` or `run_cases`. The expected
 * messages are spelled out in full, so a change of wording shows up here.
 */
#include "media/records/export_spec.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "both_roads.h"

namespace qn::media::export_spec_test {
namespace {

using testing::Case;
using testing::edit;
using testing::must_parse;
using testing::read_both;

// These are the keys the object form can't do without; every other member has an absent value.
constexpr std::string_view seven =
    R"({"w":1920,"h":1080,"fps":25,"total":10,"codec":"h264","quality":22,"name":"render.mp4"})";

// Every member given, none at its absent value.
constexpr std::string_view full = R"({
  "w":1280,"h":720,"fps":29.97,"total":12.5,"codec":"prores","alpha":true,"quality":18,"bitrate":8000,
  "hw":"h264_nvenc","name":"cut.mov","bg":"#102030","background":true,"profile":"hq","depth":10,"gop":48,
  "rate_mode":"vbr2","maxrate":12000,"smart":false,"fix":true,"out_w":640,"out_h":360,"audio_kbps":192,
  "timecode":"01:00:00:00","out_fps":24,"out_fit":"fill","audio_codec":"aac","audio_hz":48000,"audio_ch":2,
  "loudness":-14,"loud":{"i":-20.5,"tp":-1.5,"lra":7,"thresh":-31,"offset":0.5},"color_tags":"srgb",
  "gif_fps":12,"gif_width":480,"gif_loop":false})";

base::Result<ExportSpec> spec_of(std::string_view text) { return read_both(text, read_export_spec, parse_export_spec); }

// `items` is how many leading members to keep, in the order of the array form.
std::string positional(std::string_view object_text, std::size_t items) {
    return testing::positional<ExportSpec>(object_text, items);
}

TEST(ExportSpec, SevenRequiredKeysTakeTheAbsentValues) {
    auto spec = spec_of(seven);
    ASSERT_TRUE(spec) << spec.error().message;
    ExportSpec want;
    want.w = 1920;
    want.h = 1080;
    want.fps = 25;
    want.total = 10;
    want.codec = "h264";
    want.quality = 22;
    want.name = "render.mp4";
    // Equality alone would still hold if a default changed in the struct itself, since `want`
    // starts from the same defaults. The checks below therefore name the values, above all `smart`
    // and `gif_loop`, which are true when absent.
    EXPECT_EQ(*spec, want);
    EXPECT_TRUE(spec->smart);
    EXPECT_TRUE(spec->gif_loop);
    EXPECT_FALSE(spec->alpha || spec->background || spec->fix || spec->loudness_pass);
    EXPECT_FALSE(spec->bitrate || spec->hw || spec->maxrate || spec->loud);

    // An explicit false must win over an absent value of true.
    auto off = spec_of(edit(seven, R"({"smart":false,"gif_loop":false})"));
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->smart);
    EXPECT_FALSE(off->gif_loop);
}

TEST(ExportSpec, EveryMemberIsReadInBothForms) {
    auto object = spec_of(full);
    ASSERT_TRUE(object) << object.error().message;
    EXPECT_EQ(object->fps, 29.97);
    EXPECT_EQ(object->out_fps, 24.0);
    EXPECT_EQ(object->bitrate, 8000u);
    EXPECT_EQ(object->hw, "h264_nvenc");
    EXPECT_EQ(object->maxrate, 12000u);
    EXPECT_EQ(object->loud, (LoudStats{-20.5, -1.5, 7, -31, 0.5}));
    EXPECT_EQ(object->color_tags, "srgb");
    EXPECT_FALSE(object->gif_loop);
    // `loudness_pass` is a member but not a key, so reading leaves it false even when everything
    // else is given.
    EXPECT_FALSE(object->loudness_pass);

    // Comparing the 34-item array with the object ties each position to its key; two members
    // swapped in the array order would make the results differ.
    auto array = spec_of(positional(full, 34));
    ASSERT_TRUE(array) << array.error().message;
    EXPECT_EQ(*array, *object);
}

TEST(ExportSpec, PositionalForm) {
    // Ten items are enough because `name`, the last one required, is at index 9; the other 24 take
    // their absent values.
    auto ten = spec_of(R"([1920,1080,25,10,"h264",false,22,null,null,"render.mp4"])");
    ASSERT_TRUE(ten) << ten.error().message;
    EXPECT_EQ(*ten, *spec_of(seven));

    // The length in a message is the index of the first item that is needed but not there. With
    // five items, index 5 (`alpha`) takes its default and index 6 (`quality`) can't, so the
    // message says 6. Unlike in the object form, `bitrate` and `hw` must be present here, if only
    // as null.
    testing::run_cases<ExportSpec>(
        {
            {"seven items", positional(full, 7), "invalid length 7, expected struct ExportSpec with 34 elements"},
            {"five items: alpha defaults, quality is required", positional(full, 5),
             "invalid length 6, expected struct ExportSpec with 34 elements"},
            {"bitrate and hw must be there", positional(full, 8),
             "invalid length 8, expected struct ExportSpec with 34 elements"},
            {"thirty-five items", testing::append(positional(full, 34), "0"),
             "invalid length 35, expected fewer elements in array"},
            {"a wrong item is found before the length", R"([1920.0,1080,25,10,"h264",false,22,null,null,"n",0,0,0,0,0,
              0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0])",
             "invalid type: floating point `1920.0`, expected u32"},
            {"an empty array", "[]", "invalid length 0, expected struct ExportSpec with 34 elements"},
            {"present items are read by their kind", R"([1,1,1,1,"c",null,1,null,null,"n"])",
             "invalid type: null, expected a boolean"},
        },
        read_export_spec, parse_export_spec);
}

TEST(ExportSpec, RefusalsOfTheObjectForm) {
    // Wrong kinds are reported before missing fields. Present keys are visited in byte order, so
    // `audio_hz` is blamed before `bg`, while missing ones follow member order, so `w` comes
    // before `name`. Integers must be written as such: 1920.0 is refused although it is whole, and
    // 4294967295 is the largest `u32`. Null is accepted for `bitrate` and `loud` but not for
    // `depth`, which may only be left out.
    testing::run_cases<ExportSpec>(
        {
            {"no name", edit(seven, "{}", {"name"}), "missing field `name`"},
            {"no w and no name", edit(seven, "{}", {"w", "name"}), "missing field `w`"},
            {"no quality with every other member", edit(full, "{}", {"quality"}), "missing field `quality`"},
            {"w 1920.0", edit(seven, R"({"w":1920.0})"), "invalid type: floating point `1920.0`, expected u32"},
            {"w 1920.5", edit(seven, R"({"w":1920.5})"), "invalid type: floating point `1920.5`, expected u32"},
            {"h -1", edit(seven, R"({"h":-1})"), "invalid value: integer `-1`, expected u32"},
            {"w 4294967296", edit(seven, R"({"w":4294967296})"), "invalid value: integer `4294967296`, expected u32"},
            {"w 4294967295", edit(seven, R"({"w":4294967295})"), ""},
            {"codec null", edit(seven, R"({"codec":null})"), "invalid type: null, expected a string"},
            {"bitrate null", edit(seven, R"({"bitrate":null})"), ""},
            {"bitrate as text", edit(seven, R"({"bitrate":"8000"})"), R"(invalid type: string "8000", expected u32)"},
            {"depth null is not none", edit(seven, R"({"depth":null})"), "invalid type: null, expected u32"},
            {"smart 1", edit(seven, R"({"smart":1})"), "invalid type: integer `1`, expected a boolean"},
            {"a wrong kind before a missing field", edit(seven, R"({"codec":5})", {"w"}),
             "invalid type: integer `5`, expected a string"},
            {"the first key in byte order is reported", edit(seven, R"({"audio_hz":"x","bg":3})"),
             R"(invalid type: string "x", expected u32)"},
            {"loud null", edit(seven, R"({"loud":null})"), ""},
            {"loud without offset", edit(seven, R"({"loud":{"i":-23,"tp":-1,"lra":5,"thresh":-33}})"),
             "missing field `offset`"},
            {"unknown keys of any value", edit(seven, R"({"key":{"a":[1,{}]},"Name":null,"smart ":[]})"), ""},
            {"keys match with their letter case", edit(seven, R"({"Name":"x"})", {"name"}), "missing field `name`"},
            {"null", "null", "invalid type: null, expected struct ExportSpec"},
            {"a string", R"("render")", R"(invalid type: string "render", expected struct ExportSpec)"},
            {"a number", "7", "invalid type: integer `7`, expected struct ExportSpec"},
            {"a flag", "true", "invalid type: boolean `true`, expected struct ExportSpec"},
        },
        read_export_spec, parse_export_spec);
}

TEST(ExportSpec, NumbersTakeIntegersAndFloatsAlike) {
    // Reading checks kind, not sense: a negative total is accepted at this stage.
    auto spec = spec_of(edit(seven, R"({"fps":30,"total":-2,"loudness":1e300})"));
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->fps, 30.0);
    EXPECT_EQ(spec->total, -2.0);
    EXPECT_EQ(spec->loudness, 1e300);
    // 2^64 is one more than an unsigned 64-bit integer can hold, so it has to be read as a double,
    // which represents it exactly.
    auto big = spec_of(edit(seven, R"({"total":18446744073709551616})"));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->total, 18446744073709551616.0);
}

// The number returned is the member's position in the array form, so `gif_loop`, the last of 34,
// is 33. Letter case, a trailing space or a mere prefix such as `gif` prevents a match.
TEST(ExportSpec, FieldKeysMatchExactly) {
    EXPECT_EQ(export_spec_field("w"), 0u);
    EXPECT_EQ(export_spec_field("loud"), 29u);
    EXPECT_EQ(export_spec_field("gif_loop"), 33u);
    for (std::string_view key : {"", "W", "loudness_pass", "gif_loop ", "gif"}) {
        EXPECT_FALSE(export_spec_field(key)) << key;
    }
}

}  // namespace
}  // namespace qn::media::export_spec_test
