#pragma once
// Small pieces of output options that several encoder runs share: the rate
// text, the start timecode, colour tags, DNxHR profiles and codec id tests.
// Pure; none fails.
#include <string>
#include <string_view>
#include <vector>

namespace qn::media {

// The NTSC fractions for rates within 0.01 of 23.976, 29.97, 47.952, 59.94
// and 119.88 ("24000/1001" …); any other rate rounded to three decimals and
// written as its shortest decimal (25, 29.5, 12.346).
std::string rate_string(double fps);

// "-timecode" and the trimmed text for "HH:MM:SS:FF" or "HH:MM:SS;FF" with
// two or three frame digits; empty for anything else. Ranges are not checked.
std::vector<std::string> parse_timecode(std::string_view timecode);

// The setparams filter of the colour tags ("srgb", "709full", else BT.709
// limited range); the names match exactly.
std::string color_tag_setparams(std::string_view color_tags);

// The colour tags of BT.709 in limited range: "-colorspace" "bt709"
// "-color_primaries" "bt709" "-color_trc" "bt709" "-color_range" "tv".
std::vector<std::string> bt709_color_args();

// "dnxhr_lb", "dnxhr_hq", "dnxhr_hqx", "dnxhr_444", else "dnxhr_sq"; the
// profile is trimmed and matched in any ASCII letter case.
std::string dnxhr_profile(std::string_view profile);
std::string dnxhr_pix_fmt(std::string_view profile);

// Whole codec ids in any ASCII letter case, never trimmed.
bool codec_is(std::string_view codec, std::string_view id);
bool is_vp9(std::string_view codec);  // "vp9", "webm"
bool is_dnxhr(std::string_view codec);
bool is_nested(std::string_view codec);
bool is_prores(std::string_view codec);  // "prores", "prores4444"

}  // namespace qn::media
