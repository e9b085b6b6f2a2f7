/*
 * Turns export settings into short ffmpeg option texts and answers questions about codec ids.
 * Input that is not recognised leads to a default or an empty result, not an error. The profile
 * and pixel format of DNxHR share one normalisation, so the two always agree.
 */
#include "media/args/codec_helpers.h"

#include <array>
#include <cmath>
#include <utility>

#include "base/text.h"
#include "media/args/number_text.h"

namespace qn::media {

namespace {

using base::text::is_ascii_digit;

bool timecode_shape(std::string_view t) {
    // The length check comes first because the fixed positions below are read without bounds
    // checks.
    if (t.size() != 11 && t.size() != 12) return false;
    for (const std::size_t at : {0, 1, 3, 4, 6, 7}) {
        if (!is_ascii_digit(t[at])) return false;
    }
    // A semicolon is accepted only before the frames, where drop-frame timecode puts it.
    if (t[2] != ':' || t[5] != ':' || (t[8] != ':' && t[8] != ';')) return false;
    for (std::size_t at = 9; at < t.size(); ++at) {
        if (!is_ascii_digit(t[at])) return false;
    }
    return true;
}

}  // namespace

std::string rate_string(double fps) {
    static constexpr std::array<std::pair<double, std::string_view>, 5> ntsc = {{
        {23.976, "24000/1001"},
        {29.97, "30000/1001"},
        {47.952, "48000/1001"},
        {59.94, "60000/1001"},
        {119.88, "120000/1001"},
    }};
    for (const auto& [rate, text] : ntsc) {
        // The tolerance takes in common roundings: 23.98 is 0.004 from 23.976 and becomes
        // 24000/1001, while 24 is 0.024 away and stays "24".
        if (std::abs(fps - rate) < 0.01) return std::string(text);
    }
    return shortest_decimal(static_cast<double>(whole_milliseconds(fps)) / 1000.0);
}

std::vector<std::string> parse_timecode(std::string_view timecode) {
    const std::string_view t = base::text::trim_unicode(timecode);
    if (!timecode_shape(t)) return {};
    return {"-timecode", std::string(t)};
}

std::string color_tag_setparams(std::string_view color_tags) {
    // sRGB differs from the default only in its transfer curve; the range stays limited.
    if (color_tags == "srgb") return "setparams=colorspace=bt709:color_primaries=bt709:color_trc=iec61966-2-1:range=tv";
    if (color_tags == "709full") return "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=pc";
    return "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv";
}

std::vector<std::string> bt709_color_args() {
    return {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"};
}

std::string dnxhr_profile(std::string_view profile) {
    const std::string p = base::text::lowercase_ascii(base::text::trim_unicode(profile));
    if (p == "lb" || p == "hq" || p == "hqx" || p == "444") return "dnxhr_" + p;
    return "dnxhr_sq";
}

std::string dnxhr_pix_fmt(std::string_view profile) {
    // Going through the full name lets " HQX " and "hqx" give the same format, and an unknown
    // profile gets that of dnxhr_sq.
    const std::string name = dnxhr_profile(profile);
    if (name == "dnxhr_hqx") return "yuv422p10le";
    if (name == "dnxhr_444") return "gbrp10le";
    return "yuv422p";
}

// Only `codec` is lowercased, so an `id` containing capitals would never match.
bool codec_is(std::string_view codec, std::string_view id) { return base::text::lowercase_ascii(codec) == id; }

bool is_vp9(std::string_view codec) { return codec_is(codec, "vp9") || codec_is(codec, "webm"); }

bool is_dnxhr(std::string_view codec) { return codec_is(codec, "dnxhr"); }

bool is_nested(std::string_view codec) { return codec_is(codec, "nested"); }

bool is_prores(std::string_view codec) { return codec_is(codec, "prores") || codec_is(codec, "prores4444"); }

}  // namespace qn::media
