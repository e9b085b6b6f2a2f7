/*
 * Maps codec ids to ffmpeg encoders and supplies the options that suit each encoder. Codec ids are
 * lowercased before they are compared, while encoder names, rate modes, extensions and colour tags
 * must match as written. Hardware encoders are recognised by a suffix such as _nvenc, so one rule
 * covers a whole family. pick_av1_encoder differs from the rest in that it runs ffmpeg to learn
 * what is available.
 */
#include "media/args/encoder_choice.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/text.h"
#include "media/args/codec_helpers.h"
#include "media/derived/derived_media.h"
#include "media/encoder/encoder_listing.h"
#include "media/encoder/tool_process.h"

namespace qn::media {

namespace {

// The ids in the array must be lowercase, because only `codec` is folded.
template <std::size_t N>
bool codec_in(std::string_view codec, const std::array<std::string_view, N>& ids) {
    const std::string lower = base::text::lowercase_ascii(codec);
    return std::find(ids.begin(), ids.end(), lower) != ids.end();
}

constexpr std::array<std::string_view, 5> audio_only_ids = {"wav", "mp3", "m4a", "flac", "opus"};

bool is_x264_or_x265(std::string_view encoder) { return encoder == "libx264" || encoder == "libx265"; }

// 0: below 20, 1: 20 to 24, 2: 25 and above.
std::size_t quality_tier(std::uint32_t quality) { return quality < 20 ? 0 : quality < 25 ? 1 : 2; }

}  // namespace

bool is_hevc(std::string_view codec) { return codec_in(codec, std::array<std::string_view, 3>{"h265", "hevc", "h265mov"}); }

bool is_mov_codec(std::string_view codec) { return codec_in(codec, std::array<std::string_view, 2>{"h264mov", "h265mov"}); }

bool is_audio_only_format(std::string_view codec) { return codec_in(codec, audio_only_ids); }

bool is_prores4444(std::string_view codec) { return codec_is(codec, "prores4444"); }

bool codec_supports_alpha(std::string_view codec) {
    if (codec_in(codec, std::array<std::string_view, 5>{"nested", "prores4444", "prores", "vp9", "webm"})) return true;
    // A codec with an image extension is settled here and never reaches the last list; jpg, for
    // example, gives false.
    if (const auto ext = image_sequence_ext(codec)) return *ext == "png" || *ext == "tif" || *ext == "webp";
    return codec_in(codec, std::array<std::string_view, 3>{"gif", "ffv1", "webpanim"});
}

// The results are string literals, so they stay valid after the local `id` is gone. Unknown ids
// end at libx264, so a new codec needs its own test above that line.
std::string_view encoder_for_codec(std::string_view codec) {
    const std::string id = base::text::lowercase_ascii(codec);
    if (id == "gif") return "gif";
    if (id == "tiff") return "tiff";
    if (id == "ffv1" || id == "nested") return "ffv1";
    if (id == "webpanim") return "libwebp_anim";
    if (is_audio_only_format(id)) return "aac";
    if (id == "prores4444" || id == "prores") return "prores_ks";
    if (id == "vp9") return "libvpx-vp9";
    if (id == "av1") return "libsvtav1";
    if (id == "webm") return "libvpx-vp9";
    if (id == "dnxhr") return "dnxhd";
    if (is_hevc(id)) return "libx265";
    return "libx264";
}

std::string pick_av1_encoder(const MediaEnv& env, const std::filesystem::path& ffmpeg, std::string_view fallback) {
    auto spec = tool_process(ffmpeg, {"-hide_banner", "-encoders"});
    spec.err = base::OutputMode::discard();
    auto ran = run_tool_check(env, spec);
    // A run that fails or times out gives the same fallback as a listing with neither encoder, so
    // the caller cannot tell these cases apart.
    if (!ran || ran->timed_out) return std::string(fallback);
    static constexpr std::array<std::string_view, 2> names = {"libsvtav1", "libaom-av1"};
    const auto found = encoders_in_listing(names, base::text::to_valid_utf8(ran->out));
    return found.empty() ? std::string(fallback) : found.front();
}

std::string_view effective_rate_mode(const ExportSpec& spec) {
    const std::string_view mode = spec.rate_mode;
    // A bitrate mode needs a bitrate: "cbr" without one becomes "quality". The returned mode may
    // point into the spec and must not outlive it.
    if (spec.bitrate && (mode == "cbr" || mode == "vbr" || mode == "vbr2")) return mode;
    return "quality";
}

bool encoder_supports_rate_mode(std::string_view encoder, std::string_view mode) {
    const bool nvenc = encoder.ends_with("_nvenc");
    // The encoders that take both "cbr" and "vbr". VideoToolbox and the two AV1 software encoders
    // take only "vbr" of the bitrate modes, and "vbr2" is left to x264, x265 and NVENC.
    const bool common = is_x264_or_x265(encoder) || nvenc || encoder.ends_with("_qsv") || encoder.ends_with("_amf");
    if (mode == "quality") return true;
    if (mode == "cbr") return common;
    if (mode == "vbr") {
        return common || encoder.ends_with("_videotoolbox") || encoder == "libsvtav1" || encoder == "libaom-av1";
    }
    if (mode == "vbr2") return is_x264_or_x265(encoder) || nvenc;
    return false;
}

std::vector<std::string> encoder_quality_args(std::string_view encoder, std::uint32_t quality,
                                              std::optional<std::uint32_t> bitrate) {
    // A bitrate overrides the quality entirely: 8000 gives "-b:v 8000k" whatever the encoder.
    if (bitrate) return {"-b:v", std::to_string(*bitrate) + "k"};
    const std::string q = std::to_string(quality);
    // The zero bitrate lifts NVENC's default rate target, which would otherwise hold back the -cq
    // quality.
    if (encoder.ends_with("_nvenc")) return {"-rc", "vbr", "-cq", q, "-b:v", "0"};
    if (encoder.ends_with("_qsv")) return {"-global_quality", q};
    if (encoder.ends_with("_amf")) return {"-rc", "cqp", "-qp_i", q, "-qp_p", q};
    if (encoder.ends_with("_videotoolbox")) {
        constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
        // The limit is tested before doubling, since the product could overflow 32 bits: 23 gives
        // 46, and 3000000000 gives the largest value.
        return {"-q:v", std::to_string(quality > most / 2 ? most : quality * 2)};
    }
    if (encoder == "libsvtav1") return {"-crf", q, "-preset", "8"};
    // libaom treats -crf as pure constant quality only with a bitrate of 0.
    if (encoder == "libaom-av1") return {"-crf", q, "-b:v", "0", "-cpu-used", "6", "-row-mt", "1"};
    return {"-crf", q, "-preset", "medium"};
}

std::string_view hw_output_pix_fmt(std::string_view encoder, bool ten_bit) {
    // VideoToolbox HEVC gets the semi-planar layouts, the others planar ones. test_open_encoder
    // makes the same nv12 choice for its trial run.
    if (encoder == "hevc_videotoolbox") return ten_bit ? "p010le" : "nv12";
    return ten_bit ? "yuv420p10le" : "yuv420p";
}

std::vector<std::string> image_output_args(std::string_view extension, std::uint32_t quality, bool alpha) {
    const std::size_t tier = quality_tier(quality);
    if (extension == "png") return {"-compression_level", "6"};
    if (extension == "tif") return {"-compression_algo", "deflate"};
    // JPEG's scale runs the other way from WebP's: a smaller -q:v is better. Quality 22 falls in
    // the middle tier and gives "4" here but "85" below.
    if (extension == "jpg") return {"-q:v", std::array{"2", "4", "8"}[tier]};
    // Any extension not matched above gets the WebP options.
    return {"-quality", std::array{"95", "85", "72"}[tier], "-lossless", "0", "-pix_fmt", alpha ? "yuva420p" : "yuv420p"};
}

std::string_view prores_profile_number(std::string_view profile) {
    const std::string p = base::text::lowercase_ascii(base::text::trim_unicode(profile));
    if (p == "proxy") return "0";
    if (p == "lt") return "1";
    if (p == "hq") return "3";
    if (p == "4444") return "4";
    if (p == "4444xq") return "5";
    // An unknown or empty profile becomes 2, the standard profile of prores_ks.
    return "2";
}

std::vector<std::string> color_tag_args(std::string_view color_tags) {
    if (color_tags == "709full") {
        return {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "pc"};
    }
    if (color_tags == "srgb") {
        // These values match the "srgb" case of color_tag_setparams; the filter and the output
        // tags have to change together or they would contradict each other.
        return {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "iec61966-2-1", "-color_range", "tv"};
    }
    return bt709_color_args();
}

std::string audio_bitrate_arg(std::uint32_t kbps) {
    // Zero means the default and has to be caught before the clamp, which would make it 64.
    // Otherwise 500 becomes "320k" and 32 becomes "64k".
    if (kbps == 0) return "192k";
    return std::to_string(std::clamp<std::uint32_t>(kbps, 64, 320)) + "k";
}

}  // namespace qn::media
