// Rate texts, timecodes, colour tags, DNxHR profiles and codec id tests.
#include <gtest/gtest.h>

#include "media/args/codec_helpers.h"
#include "media/args/encoder_choice.h"

namespace qn::media {
namespace {

using Texts = std::vector<std::string>;

// Rates close to an NTSC rate become the exact fraction, so 23.97, 23.976 and 23.98 all give
// 24000/1001, while 29.5 is too far from 29.97 and stays decimal. Other rates are rounded to three
// decimals without trailing zeros: 12.3456 gives 12.346 and 25 gives 25.
TEST(CodecHelpers, RateStrings) {
    const std::pair<double, std::string> cases[] = {
        {23.976, "24000/1001"}, {23.98, "24000/1001"}, {23.97, "24000/1001"}, {24, "24"},
        {29.97, "30000/1001"},  {29.5, "29.5"},        {47.95, "48000/1001"}, {1000.0 / 1001 * 60, "60000/1001"},
        {119.88, "120000/1001"}, {25, "25"},           {12.3456, "12.346"},   {0.0005, "0.001"},
        {0, "0"},
    };
    for (const auto& [fps, text] : cases) EXPECT_EQ(rate_string(fps), text) << fps;
}

// Outer spaces are trimmed, then each field needs two digits, except the last, which may have
// three. Only the last separator may be a semicolon. Ranges are not checked, so 99:99:99:99
// passes. A refused text gives an empty list, which adds nothing to the command line.
TEST(CodecHelpers, Timecodes) {
    const std::pair<std::string, Texts> cases[] = {
        {" 01:00:00:00 ", {"-timecode", "01:00:00:00"}},
        {"01:00:00;00", {"-timecode", "01:00:00;00"}},
        {"01:00:00:000", {"-timecode", "01:00:00:000"}},
        {"99:99:99:99", {"-timecode", "99:99:99:99"}},
        {"1:00:00:00", {}},
        {"01-00-00-00", {}},
        {"01:00:00:0000", {}},
        {"01:00:00.00", {}},
        {"01:00;00:00", {}},
        {"", {}},
    };
    for (const auto& [text, args] : cases) EXPECT_EQ(parse_timecode(text), args) << text;
}

TEST(CodecHelpers, ColourTags) {
    // An id that is not known gets these limited-range tags. Ids are matched with their case, so
    // "SRGB" ends up here and "srgb" does not.
    const std::string limited = "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv";
    EXPECT_EQ(color_tag_setparams("srgb"),
              "setparams=colorspace=bt709:color_primaries=bt709:color_trc=iec61966-2-1:range=tv");
    EXPECT_EQ(color_tag_setparams("709full"),
              "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=pc");
    EXPECT_EQ(color_tag_setparams("SRGB"), limited);
    EXPECT_EQ(color_tag_setparams(""), limited);
    EXPECT_EQ(bt709_color_args(),
              (Texts{"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"}));
}

TEST(CodecHelpers, DnxhrProfiles) {
    // The profile is trimmed and its case ignored. Other texts fall back to sq, including the full
    // name dnxhr_hqx, since only the short form is matched.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {" HQX ", "dnxhr_hqx", "yuv422p10le"}, {"sq", "dnxhr_sq", "yuv422p"}, {"444", "dnxhr_444", "gbrp10le"},
        {"lb", "dnxhr_lb", "yuv422p"},         {"Hq", "dnxhr_hq", "yuv422p"}, {"", "dnxhr_sq", "yuv422p"},
        {"dnxhr_hqx", "dnxhr_sq", "yuv422p"},
    };
    // The profile name and the pixel format come from separate calls, so they are checked as a
    // pair for the same text.
    for (const auto& [profile, name, pix] : cases) {
        EXPECT_EQ(dnxhr_profile(profile), name) << profile;
        EXPECT_EQ(dnxhr_pix_fmt(profile), pix) << profile;
    }
}

TEST(CodecHelpers, CodecIds) {
    // Case is ignored but spaces are not trimmed, unlike in the DNxHR profile, so "h265 " is not
    // HEVC.
    EXPECT_TRUE(is_hevc("H265MOV"));
    EXPECT_FALSE(is_hevc("h265 "));
    EXPECT_TRUE(is_vp9("WebM"));
    EXPECT_TRUE(is_vp9("vp9"));
    EXPECT_FALSE(is_vp9("vp8"));
    EXPECT_TRUE(is_dnxhr("DNxHR"));
    EXPECT_FALSE(is_dnxhr("dnxhd"));
    EXPECT_TRUE(is_nested("NESTED"));
    EXPECT_FALSE(is_nested(" nested"));
    EXPECT_TRUE(is_prores("ProRes4444"));
    EXPECT_TRUE(is_prores("prores"));
    // ProRes ids are not matched by prefix; prores422 is refused.
    EXPECT_FALSE(is_prores("prores422"));
}

}  // namespace
}  // namespace qn::media
