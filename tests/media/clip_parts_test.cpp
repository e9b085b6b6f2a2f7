/*
 * Feeds JSON texts to the readers of clip parts and compares the record read, or the whole refusal
 * text, with what is expected. Each text goes through read_both or run_cases, so the in-place
 * reader and the handed-over reader must agree before the result is looked at. Single records are
 * checked field by field, while tables list accepted texts with an empty error and refused ones
 * with their exact message. The tables also fix which fault is reported when a text has several,
 * so reordering a reader's checks fails here even if it still refuses the same texts.
 */
#include "media/records/clip_parts.h"

#include <gtest/gtest.h>

#include "both_roads.h"

namespace qn::media {
namespace {

using testing::read_both;
using testing::run_cases;

// Every reader of an optional part: null gives none, a scalar is refused
// naming the record.
template <class T>
void check_optional_reader(base::Result<std::optional<T>> (*read)(const base::json::Value&),
                           base::Result<std::optional<T>> (*parse)(base::json::Value)) {
    // There are two layers to check: the outer result must be a success, and the optional inside
    // it must be empty.
    auto none = read_both("null", read, parse);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    // The messages end with the record's own name, so one table serves each record type that has a
    // record_name.
    const std::string name(T::record_name);
    // The message keeps the kind of number: 5 is refused as an integer and 0.25 as a floating
    // point.
    run_cases<std::optional<T>>(
        {
            {"a string", R"("x")", R"(invalid type: string "x", expected struct )" + name},
            {"a number", "5", "invalid type: integer `5`, expected struct " + name},
            {"true", "true", "invalid type: boolean `true`, expected struct " + name},
            {"false", "false", "invalid type: boolean `false`, expected struct " + name},
            {"a float", "0.25", "invalid type: floating point `0.25`, expected struct " + name},
        },
        read, parse);
}

TEST(ClipParts, NullIsNoneAndScalarsAreRefused) {
    check_optional_reader(read_trk_mat, parse_trk_mat);
    check_optional_reader(read_gen_spec, parse_gen_spec);
    check_optional_reader(read_seq_spec, parse_seq_spec);
    check_optional_reader(read_key_tracks, parse_key_tracks);
    check_optional_reader(read_loud_stats, parse_loud_stats);
}

TEST(ClipParts, TrackMatte) {
    // The object and the positional array must give equal records; the array follows the field
    // order, src and then filter.
    auto object = read_both(R"({"src":2,"filter":"alphaextract,"})", read_trk_mat, parse_trk_mat);
    ASSERT_TRUE(object);
    EXPECT_EQ(*object, (TrkMat{2, "alphaextract,"}));
    auto array = read_both(R"([2,"alphaextract,"])", read_trk_mat, parse_trk_mat);
    ASSERT_TRUE(array);
    EXPECT_EQ(*array, *object);
    // Object members are checked in key order, so with both values wrong the fault in filter is
    // reported before the one in src. Array items are read before the length is judged: [2,5,3]
    // fails on the 5, while [2,"f",3] gets as far as the length. 18446744073709551615 is the
    // largest 64-bit value and is read; one more arrives as a floating point, so it is refused for
    // its type and not its value.
    run_cases<std::optional<TrkMat>>(
        {
            {"only filter", R"({"filter":"f"})", "missing field `src`"},
            {"empty object", "{}", "missing field `src`"},
            {"src -1", R"({"src":-1,"filter":"f"})", "invalid value: integer `-1`, expected usize"},
            {"src 2.0", R"({"src":2.0,"filter":"f"})", "invalid type: floating point `2.0`, expected usize"},
            {"src beyond 64 bits", R"({"src":18446744073709551616,"filter":"f"})",
             "invalid type: floating point `1.8446744073709552e19`, expected usize"},
            {"src at the top of 64 bits", R"({"src":18446744073709551615,"filter":"f"})", ""},
            {"filter sorts first", R"({"src":-1,"filter":5})", "invalid type: integer `5`, expected a string"},
            {"one item", "[2]", "invalid length 1, expected struct TrkMat with 2 elements"},
            {"three items", R"([2,"f",3])", "invalid length 3, expected fewer elements in array"},
            {"no items", "[]", "invalid length 0, expected struct TrkMat with 2 elements"},
            {"a wrong item before the length", R"([2,5,3])", "invalid type: integer `5`, expected a string"},
        },
        read_trk_mat, parse_trk_mat);
}

TEST(ClipParts, GeneratedSolidAndImageSequence) {
    // A null color counts as a value of the wrong type, not as a missing field, so the two
    // messages differ.
    run_cases<std::optional<GenSpec>>(
        {
            {"both", R"({"type":"solid","color":"#00ff00"})", ""},
            {"only type", R"({"type":"solid"})", "missing field `color`"},
            {"color null", R"({"type":"solid","color":null})", "invalid type: null, expected a string"},
        },
        read_gen_spec, parse_gen_spec);
    // The integer 25 is accepted for fps and stored as 25.0, but the text "25" in the table below
    // is refused.
    auto seq = read_both(R"({"dir":"/f","pattern":"%05d.png","start":3,"fps":25})", read_seq_spec, parse_seq_spec);
    ASSERT_TRUE(seq);
    EXPECT_EQ(*seq, (SeqSpec{"/f", "%05d.png", 3, 25.0}));
    // start must fit 32 bits: 4294967296 is one past the largest value and is refused for its
    // value, while 1.5 is refused for its type.
    run_cases<std::optional<SeqSpec>>(
        {
            {"start 1.5", R"({"dir":"d","pattern":"p","start":1.5,"fps":25})",
             "invalid type: floating point `1.5`, expected u32"},
            {"start 4294967296", R"({"dir":"d","pattern":"p","start":4294967296,"fps":25})",
             "invalid value: integer `4294967296`, expected u32"},
            {"fps as text", R"({"dir":"d","pattern":"p","start":1,"fps":"25"})",
             R"(invalid type: string "25", expected f64)"},
            {"three items", R"(["d","p",1])", "invalid length 3, expected struct SeqSpec with 4 elements"},
            {"four items", R"(["d","p",1,24.5])", ""},
        },
        read_seq_spec, parse_seq_spec);
}

TEST(ClipParts, KeyframeTracks) {
    // An empty object gives a record whose tracks are all empty, which is not the same as null
    // giving no record; hence the check of both layers.
    auto empty = read_both("{}", read_key_tracks, parse_key_tracks);
    ASSERT_TRUE(empty && *empty);
    EXPECT_EQ(**empty, KeyTracks{});
    // The key in the text is scaleY although the field is scale_y. A scale_y key is unknown and
    // skipped, so [9,9] must not show up in the result.
    auto tracks = read_both(R"({"x":[[0,1],[2,3]],"scaleY":[[0,0.5]],"scale_y":[[9,9]]})", read_key_tracks,
                            parse_key_tracks);
    ASSERT_TRUE(tracks && *tracks);
    EXPECT_EQ((*tracks)->x, (std::vector<Pair>{{0, 1}, {2, 3}}));
    EXPECT_EQ((*tracks)->scale_y, (std::vector<Pair>{{0, 0.5}}));
    // A positional array may stop early: the second item fills y, and the tracks not given stay
    // empty.
    auto positional = read_both(R"([[[0,1]],[[0,2]]])", read_key_tracks, parse_key_tracks);
    ASSERT_TRUE(positional && *positional);
    EXPECT_EQ((*positional)->y, (std::vector<Pair>{{0, 2}}));
    EXPECT_TRUE((*positional)->volume.empty());
    // No track is required, so even [] is read, but each keyframe must hold exactly two numbers. A
    // null scale_y passes because the value of an unknown key is not checked, whereas a null x is
    // refused.
    run_cases<std::optional<KeyTracks>>(
        {
            {"empty array", "[]", ""},
            {"x null", R"({"x":null})", "invalid type: null, expected a sequence"},
            {"element of one number", R"({"x":[[1]]})", "invalid length 1, expected an array of length 2"},
            {"element of three numbers", R"({"x":[[1,2,3]]})", "invalid length 3, expected fewer elements in array"},
            {"element 5", R"({"x":[5]})", "invalid type: integer `5`, expected an array of length 2"},
            {"a text item", R"({"opacity":[[0,"1"]]})", R"(invalid type: string "1", expected f64)"},
            {"only scale_y given", R"({"scale_y":null})", ""},
            {"eight tracks", "[[],[],[],[],[],[],[],[]]", "invalid length 8, expected fewer elements in array"},
        },
        read_key_tracks, parse_key_tracks);
}

TEST(ClipParts, LoudnessFigures) {
    // Whole numbers are accepted for the figures and compare equal to their floating point forms.
    auto ints = read_both(R"({"i":-23,"tp":-1,"lra":5,"thresh":-33,"offset":0})", read_loud_stats, parse_loud_stats);
    ASSERT_TRUE(ints && *ints);
    EXPECT_EQ(**ints, (LoudStats{-23.0, -1.0, 5.0, -33.0, 0.0}));
    // A wrong value that is present is reported before a field that is absent: with i missing and
    // tp a text, the message is about tp. When several fields are missing, the first in field
    // order is named, so i comes before tp.
    run_cases<std::optional<LoudStats>>(
        {
            {"no offset", R"({"i":-23,"tp":-1,"lra":5,"thresh":-33})", "missing field `offset`"},
            {"no i and no tp", R"({"lra":5,"thresh":-33,"offset":0})", "missing field `i`"},
            {"tp text, i absent", R"({"tp":"x","lra":5,"thresh":-33,"offset":0})",
             R"(invalid type: string "x", expected f64)"},
            {"six numbers", "[1,2,3,4,5,6]", "invalid length 6, expected fewer elements in array"},
            {"four numbers", "[1,2,3,4]", "invalid length 4, expected struct LoudStats with 5 elements"},
            {"unknown keys of any value", R"({"i":1,"tp":2,"lra":3,"thresh":4,"offset":5,"x":{"i":null}})", ""},
        },
        read_loud_stats, parse_loud_stats);
}

TEST(ClipParts, Lists) {
    // One list may mix both forms of entry. The object gives only label and path, so its flags
    // stay false and its numbers 0; the array fills all six fields.
    auto images = read_both(R"([{"label":"a","path":"p"},["b","q",true,false,12.5,3]])", read_fx_images,
                            parse_fx_images);
    ASSERT_TRUE(images);
    EXPECT_EQ(*images, (std::vector<FxImage>{{"a", "p", false, false, 0, 0}, {"b", "q", true, false, 12.5, 3}}));
    // Unlike an optional part, a list does not take null as "none", and a null entry is refused as
    // well.
    run_cases<std::vector<FxImage>>(
        {
            {"null", "null", "invalid type: null, expected a sequence"},
            {"holding null", "[null]", "invalid type: null, expected struct FxImage"},
            {"no label", R"([{"path":"p"}])", "missing field `label`"},
            {"seven items", R"([["a","p",false,false,0,0,0]])", "invalid length 7, expected fewer elements in array"},
        },
        read_fx_images, parse_fx_images);
    // An object may leave out all but from and to, but an array of one item is refused for its
    // length.
    run_cases<std::vector<FxSeg>>(
        {
            {"defaults", R"([{"from":0,"to":1}])", ""},
            {"a string", R"("x")", R"(invalid type: string "x", expected a sequence)"},
            {"holding a number", "[1]", "invalid type: integer `1`, expected struct FxSeg"},
            {"one item", "[[0]]", "invalid length 1, expected struct FxSeg with 4 elements"},
        },
        read_fx_segs, parse_fx_segs);
    // path has no default here, so leaving it out is an error even when both times are given.
    run_cases<std::vector<MatteSeg>>(
        {
            {"all three", R"([{"from":0,"to":1,"path":"m.png"}])", ""},
            {"no path", R"([{"from":0,"to":1}])", "missing field `path`"},
            {"holding true", "[true]", "invalid type: boolean `true`, expected struct MatteSeg"},
        },
        read_matte_segs, parse_matte_segs);
}

}  // namespace
}  // namespace qn::media
