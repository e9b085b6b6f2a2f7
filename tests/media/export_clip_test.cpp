/*
 * Checks how export clips are read from JSON, alone and in lists, in two written forms: an object
 * with named keys, and an array of up to 48 items in a fixed order. Two sample texts feed the
 * tests, one with thirteen keys and one with every member; edit changes or drops keys, and
 * positional turns an object into an array. clip_of and clips_of pass a text with both reading
 * functions to read_both, while run_cases takes the same function pairs with a table of texts and
 * expected messages. Member order, absent values and the exact wording of refusals are all pinned
 * here, so a change to any of them shows up as a failed comparison.
 */
#include "media/records/export_clip.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "both_roads.h"

namespace qn::media::export_clip_test {
namespace {

using testing::append;
using testing::Case;
using testing::edit;
using testing::must_parse;
using testing::read_both;

// Gives none of the optional keys, so it doubles as the base for edits: a refusal then comes from
// the edited key and not from the base. An optional key added here would break the test of absent
// values.
constexpr std::string_view thirteen = R"({"path":"a.mp4","kind":"video","in":1,"out":3.5,"at":0,"speed":1,
  "volume":0.8,"muted":false,"fade_in":0,"fade_out":0.5,"x":-10,"y":20,"scale":1.25})";

// Every member given, none at its absent value.
constexpr std::string_view full = R"({"path":"b.mov","kind":"video","in":2,"out":4,"at":1.5,"speed":2,
  "ramp":[[0,0],[1,0.5]],"volume":0.5,"muted":true,"fade_in":0.25,"fade_out":0.75,"lin_in":0.1,"lin_out":0.2,
  "x":3,"y":4,"scale":0.5,"scale_y":0.75,"rot":90,"flip_h":true,"draft":true,"flip_v":true,"blend":"screen",
  "opacity":0.5,"fx":"gblur=sigma=2,","afx":"volume=2","fx_pre":"eq=contrast=1.1,","room":16,"src_room":4,
  "src_ss":2,"matte":"m.png","imgs":[{"label":"fxi1","path":"lut.png","clut":true}],"freeze":true,
  "reverse":true,"remap":[[0,1,2,3]],"remap_fps":30,"fblend":true,"gen":{"type":"solid","color":"#ff0000"},
  "still":true,"seq":{"dir":"/s","pattern":"f%05d.png","start":1,"fps":24},"kf":{"x":[[0,1],[1,2]]},
  "fx_segs":[{"from":0,"to":1,"fx":"hue=h=90,"}],"matte_segs":[{"from":0,"to":1,"path":"a.png"}],
  "trkmat":{"src":0,"filter":"alphaextract,"},"matte_only":true,"untagged":true,"src_pass":true,
  "src_w":1920,"src_h":1080})";

// Takes both ways in at once, the read function and the parse function, so a test calling this
// never picks one of them.
base::Result<ExportClip> clip_of(std::string_view text) { return read_both(text, read_export_clip, parse_export_clip); }
base::Result<std::vector<ExportClip>> clips_of(std::string_view text) {
    return read_both(text, read_export_clips, parse_export_clips);
}

// Fixes the record type; items is how many leading members the array keeps. positional(full, 39),
// for example, ends with seq, whose index is 38.
std::string positional(std::string_view object_text, std::size_t items) {
    return testing::positional<ExportClip>(object_text, items);
}

// The sample gives at, muted and fade_in as 0, false and 0, and want leaves them unset, so the
// comparison also relies on a fresh ExportClip starting with those values.
TEST(ExportClip, ThirteenRequiredKeysTakeTheAbsentValues) {
    auto clip = clip_of(thirteen);
    ASSERT_TRUE(clip) << clip.error().message;
    ExportClip want;
    want.path = "a.mp4";
    want.kind = "video";
    want.in = 1;
    want.out = 3.5;
    want.speed = 1;
    want.volume = 0.8;
    want.fade_out = 0.5;
    want.x = -10;
    want.y = 20;
    want.scale = 1.25;
    EXPECT_EQ(*clip, want);
    // want fills its unset members from the same defaults, so the equality above could not notice
    // a default that changed. These checks name the values themselves: an absent opacity is 1.0,
    // not zero, absent optionals hold nothing and absent lists are empty.
    EXPECT_EQ(clip->opacity, 1.0);
    EXPECT_FALSE(clip->scale_y || clip->blend || clip->matte || clip->gen || clip->seq || clip->kf || clip->trkmat);
    EXPECT_TRUE(clip->ramp.empty() && clip->remap.empty() && clip->imgs.empty() && clip->fx_segs.empty() &&
                clip->matte_segs.empty());
}

// The object form is compared with literal values first and then serves as the expected value for
// the array form, so a few spot checks extend to all 48 members.
TEST(ExportClip, EveryMemberIsReadInBothForms) {
    auto object = clip_of(full);
    ASSERT_TRUE(object) << object.error().message;
    EXPECT_EQ(object->ramp, (std::vector<Pair>{{0, 0}, {1, 0.5}}));
    EXPECT_EQ(object->remap, (std::vector<Quad>{{0, 1, 2, 3}}));
    // The sample image gives label, path and clut alone; its other three members come out as
    // false, 0 and 0.
    EXPECT_EQ(object->imgs, (std::vector<FxImage>{{"fxi1", "lut.png", true, false, 0, 0}}));
    EXPECT_EQ(object->seq, (SeqSpec{"/s", "f%05d.png", 1, 24}));
    EXPECT_EQ(object->kf->x, (std::vector<Pair>{{0, 1}, {1, 2}}));
    EXPECT_EQ(object->trkmat, (TrkMat{0, "alphaextract,"}));
    EXPECT_EQ(object->scale_y, 0.75);
    EXPECT_EQ(object->blend, "screen");
    EXPECT_EQ(object->src_h, 1080u);

    auto array = clip_of(positional(full, 48));
    ASSERT_TRUE(array) << array.error().message;
    EXPECT_EQ(*array, *object);

    // From 39 items on, what follows takes its absent value.
    auto shorter = clip_of(positional(full, 39));
    ASSERT_TRUE(shorter) << shorter.error().message;
    // seq, at index 38, is the last item this array holds, and kf, at index 39, is the first one
    // left out.
    EXPECT_EQ(shorter->seq, object->seq);
    EXPECT_FALSE(shorter->kf);
    EXPECT_EQ(shorter->src_w, 0u);
}

// Each text has one edit to the thirteen-key sample, apart from the last, which is a bare 5. The
// order of checks matters as much as the wording: with both blend and in wrong, blend is reported
// although in stands earlier in the member order, and a ramp element ["a"] is refused for its text
// before its length of one is looked at.
TEST(ExportClip, RefusalsOfOneClip) {
    // Null is accepted for optional members such as scale_y but refused for lists and plain texts,
    // where leaving out the key is the way to get the absent value. Integers for u32 members must
    // fit: 4294967296 is 2^32, one past the largest. Pairs and quads have different wording when
    // too short, "a tuple of size 2" against "an array of length 4", and share one wording when
    // too long.
    testing::run_cases<ExportClip>(
        {
            {"no path", edit(thirteen, "{}", {"path"}), "missing field `path`"},
            {"no muted and no x", edit(thirteen, "{}", {"muted", "x"}), "missing field `muted`"},
            {"in as text", edit(thirteen, R"({"in":"5"})"), R"(invalid type: string "5", expected f64)"},
            {"muted 0", edit(thirteen, R"({"muted":0})"), "invalid type: integer `0`, expected a boolean"},
            {"path null", edit(thirteen, R"({"path":null})"), "invalid type: null, expected a string"},
            {"room 2.5", edit(thirteen, R"({"room":2.5})"), "invalid type: floating point `2.5`, expected u32"},
            {"src_w -1", edit(thirteen, R"({"src_w":-1})"), "invalid value: integer `-1`, expected u32"},
            {"src_h 4294967296", edit(thirteen, R"({"src_h":4294967296})"),
             "invalid value: integer `4294967296`, expected u32"},
            {"src_h 4294967295", edit(thirteen, R"({"src_h":4294967295})"), ""},
            {"null optionals are none", edit(thirteen, R"({"scale_y":null,"blend":null,"gen":null,"kf":null})"), ""},
            {"imgs null", edit(thirteen, R"({"imgs":null})"), "invalid type: null, expected a sequence"},
            {"fx_segs null", edit(thirteen, R"({"fx_segs":null})"), "invalid type: null, expected a sequence"},
            {"fx null", edit(thirteen, R"({"fx":null})"), "invalid type: null, expected a string"},
            {"ramp element of one number", edit(thirteen, R"({"ramp":[[1]]})"),
             "invalid length 1, expected a tuple of size 2"},
            {"ramp element of three numbers", edit(thirteen, R"({"ramp":[[1,2,3]]})"),
             "invalid length 3, expected fewer elements in array"},
            {"ramp element not an array", edit(thirteen, R"({"ramp":[5]})"),
             "invalid type: integer `5`, expected a tuple of size 2"},
            {"ramp item checked before the length", edit(thirteen, R"({"ramp":[["a"]]})"),
             R"(invalid type: string "a", expected f64)"},
            {"ramp empty element", edit(thirteen, R"({"ramp":[[]]})"), "invalid length 0, expected a tuple of size 2"},
            {"ramp not a list", edit(thirteen, R"({"ramp":{}})"), "invalid type: map, expected a sequence"},
            {"remap element of three numbers", edit(thirteen, R"({"remap":[[1,2,3]]})"),
             "invalid length 3, expected an array of length 4"},
            {"remap element of five numbers", edit(thirteen, R"({"remap":[[1,2,3,4,5]]})"),
             "invalid length 5, expected fewer elements in array"},
            {"the key that sorts first is reported", edit(thirteen, R"({"blend":5,"in":"x"})"),
             "invalid type: integer `5`, expected a string"},
            {"unknown keys of any value", edit(thirteen, R"({"key":"c1","Path":5,"trk_mat":{"src":-1}})"), ""},
            {"imgs element without label", edit(thirteen, R"({"imgs":[{"path":"p.png"}]})"), "missing field `label`"},
            {"imgs element of another kind", edit(thirteen, R"({"imgs":[5]})"),
             "invalid type: integer `5`, expected struct FxImage"},
            {"imgs positional element too short", edit(thirteen, R"({"imgs":[["l"]]})"),
             "invalid length 1, expected struct FxImage with 6 elements"},
            {"fx_segs element without to", edit(thirteen, R"({"fx_segs":[{"from":0}]})"), "missing field `to`"},
            {"matte_segs element without path", edit(thirteen, R"({"matte_segs":[[0,1]]})"),
             "invalid length 2, expected struct MatteSeg with 3 elements"},
            {"trkmat src -1", edit(thirteen, R"({"trkmat":{"src":-1,"filter":"f"}})"),
             "invalid value: integer `-1`, expected usize"},
            {"gen of another kind", edit(thirteen, R"({"gen":"solid"})"),
             R"(invalid type: string "solid", expected struct GenSpec)"},
            {"seq start 1.5", edit(thirteen, R"({"seq":{"dir":"d","pattern":"p","start":1.5,"fps":25}})"),
             "invalid type: floating point `1.5`, expected u32"},
            {"kf track null", edit(thirteen, R"({"kf":{"x":null}})"), "invalid type: null, expected a sequence"},
            {"an object is not a positional clip", "5", "invalid type: integer `5`, expected struct ExportClip"},
        },
        read_export_clip, parse_export_clip);
}

// For a short array, the number in the message is the index of the first required member that is
// missing, not the count given. With sixteen items, indices 0 to 15 are filled, 16 to 37 take
// absent values, and seq at index 38 stops the reading, hence "length 38". Too many items report
// the real count, 49.
TEST(ExportClip, PositionalFormLengths) {
    // The last array has 39 items and ends with null in the place of seq: the value may be null,
    // but in this form the place itself must be there.
    testing::run_cases<ExportClip>(
        {
            {"five items", positional(full, 5), "invalid length 5, expected struct ExportClip with 48 elements"},
            {"seven items: ramp defaults, volume is required", positional(full, 7),
             "invalid length 7, expected struct ExportClip with 48 elements"},
            {"sixteen items: seq is required", positional(full, 16),
             "invalid length 38, expected struct ExportClip with 48 elements"},
            {"thirty-eight items", positional(full, 38),
             "invalid length 38, expected struct ExportClip with 48 elements"},
            {"forty-nine items", append(positional(full, 48), "null"),
             "invalid length 49, expected fewer elements in array"},
            {"a present optional item may be null", R"(["p","audio",0,1,0,1,[],1,false,0,0,0,0,0,0,1,null,0,false,
              false,false,null,1,"","","",0,0,0,null,[],false,false,[],0,false,null,false,null])",
             ""},
        },
        read_export_clip, parse_export_clip);
}

// JSON writers differ in whether a whole number carries ".0", so 7 and 7.0 must give equal clips
// for floating point members.
TEST(ExportClip, NumbersAsIntegersOrFloatsReadTheSame) {
    auto integer = clip_of(edit(thirteen, R"({"in":7,"x":-3})"));
    auto floating = clip_of(edit(thirteen, R"({"in":7.0,"x":-3.0})"));
    ASSERT_TRUE(integer && floating);
    EXPECT_EQ(*integer, *floating);
}

// room takes a u32, so even 2.0 is refused and echoed in the message. That makes it a probe for
// how floats are printed: 1e15 is written out in full, 1e16 keeps its exponent, and
// 18446744073709551616, which is 2^64 and too large for a 64-bit integer, appears as a float.
TEST(ExportClip, MessagesNameTheValueFound) {
    const std::pair<std::string_view, std::string_view> floats[] = {
        {"2.0", "2.0"},     {"0.25", "0.25"}, {"1e300", "1e300"},   {"1e21", "1e21"},
        {"1e16", "1e16"},   {"1000000000000000.0", "1000000000000000.0"}, {"1.5e-7", "1.5e-7"},
        {"-0.0", "-0.0"},   {"18446744073709551616", "1.8446744073709552e19"},
    };
    for (auto [written, shown] : floats) {
        auto clip = clip_of(edit(thirteen, std::string(R"({"room":)") + std::string(written) + "}"));
        ASSERT_FALSE(clip) << written;
        EXPECT_EQ(clip.error().message, "invalid type: floating point `" + std::string(shown) + "`, expected u32");
    }
    const std::pair<std::string_view, std::string_view> texts[] = {
        {R"("a\"b")", R"("a\"b")"},
        {R"("a\\b")", R"("a\\b")"},
        {R"("a\tb")", R"("a\tb")"},
        {R"("a\u0001b")", R"("a\u{1}b")"},
        {R"("Кадр 1")", R"("Кадр 1")"},
    };
    for (auto [written, shown] : texts) {
        auto clip = clip_of(edit(thirteen, std::string(R"({"in":)") + std::string(written) + "}"));
        ASSERT_FALSE(clip) << written;
        EXPECT_EQ(clip.error().message, "invalid type: string " + std::string(shown) + ", expected f64");
    }
}

// The two clips use different forms, one object and one array, since a list may mix them.
TEST(ExportClipList, ReadsInOrderAndStopsAtTheFirstRefusal) {
    auto two = clips_of("[" + std::string(thirteen) + "," + positional(full, 48) + "]");
    ASSERT_TRUE(two) << two.error().message;
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].path, "a.mp4");
    EXPECT_EQ((*two)[1].path, "b.mov");

    // In the last case the first clip lacks x and the second lacks y; only x is named, so reading
    // ends at the first bad clip.
    testing::run_cases<std::vector<ExportClip>>(
        {
            {"empty", "[]", ""},
            {"null", "null", "invalid type: null, expected a sequence"},
            {"an object", "{}", "invalid type: map, expected a sequence"},
            {"holding null", "[null]", "invalid type: null, expected struct ExportClip"},
            {"a clip and then 5", "[" + std::string(thirteen) + ",5]",
             "invalid type: integer `5`, expected struct ExportClip"},
            {"the first bad clip is reported", "[" + edit(thirteen, "{}", {"x"}) + "," + edit(thirteen, "{}", {"y"}) + "]",
             "missing field `x`"},
        },
        read_export_clips, parse_export_clips);
}

// from_json starts from a value that is already parsed, and a refusal passes on the element's own
// message without adding the list or a position.
TEST(ExportClipList, IsAnArgumentOfItsOwn) {
    auto list = ExportClipList::from_json(must_parse("[" + std::string(thirteen) + "]"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->items.size(), 1u);
    auto refused = ExportClipList::from_json(must_parse("[1]"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "invalid type: integer `1`, expected struct ExportClip");
}

// The numbers are positions in the array form, so moving a member changes them together with what
// every positional clip means.
TEST(ExportClip, FieldKeysMatchExactly) {
    EXPECT_EQ(export_clip_field("path"), 0u);
    EXPECT_EQ(export_clip_field("seq"), 38u);
    EXPECT_EQ(export_clip_field("src_h"), 47u);
    using namespace std::string_view_literals;
    // The sv suffix keeps the NUL inside "src_h\0", giving a key of six characters; a plain
    // literal would end at the NUL and match src_h.
    for (std::string_view key : {""sv, "key"sv, "scaleY"sv, "Path"sv, "src_h\0"sv}) EXPECT_FALSE(export_clip_field(key)) << key;
}

}  // namespace
}  // namespace qn::media::export_clip_test
