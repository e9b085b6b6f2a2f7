/*
 * Finishes an export whose picture and sound chains already stand in the build. A sound-only run
 * maps the mix and picks a codec; a video run first appends its last graph statements, each
 * reading the current label and leaving its own there for the next. Only then is the graph joined
 * into one argument, so a statement added later would be lost. Codec options follow the stream
 * maps, and the output path closes the list because the encoder applies options to the file named
 * after them.
 */
#include "media/args/output_args.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "media/args/arg_list.h"
#include "media/args/audio_output_args.h"
#include "media/args/graph_values.h"
#include "media/args/codec_helpers.h"
#include "media/args/encoder_choice.h"
#include "media/args/graph_fragments.h"
#include "media/args/number_text.h"
#include "media/args/rate_control.h"
#include "media/derived/derived_media.h"

namespace qn::media {

namespace {

using Texts = std::vector<std::string>;

const Texts pcm16 = {"-c:a", "pcm_s16le"};

// The floor keeps "-t" from being zero or negative: a total of 0 gives "0.0400".
std::string duration_text(const ExportSpec& spec) { return fixed4(std::max(spec.total, 0.04)); }

// Moves the arguments out of the build, which must not be used for output again.
Texts finish_audio_only(ExportBuild& b) {
    if (b.graph.empty() || b.audio_labels.empty()) return {};
    const auto& s = b.spec;
    append(b.args, {"-filter_complex", joined_graph(b.graph), "-map", b.audio_out});
    std::string codec = s.audio_codec;
    // The measuring copy and the GPU export's pre-render keep the target's
    // default codec, which its container takes as a copy.
    if (codec.empty() && !s.loudness_pass && !s.audio_only) {
        // Reached without a chosen codec only for a sound-only format, so the format's id decides:
        // "m4a" gives "aac", and an id not named here gives "opus".
        const std::string id = base::text::lowercase_ascii(s.codec);
        codec = id == "wav" ? "pcm16" : id == "mp3" ? "mp3" : id == "m4a" ? "aac" : id == "flac" ? "flac" : "opus";
    }
    append(b.args, audio_codec_args(s, codec, is_mov_codec(s.codec) ? pcm16 : Texts{"-c:a", "aac", "-b:a", "192k"}));
    append(b.args, {"-vn", "-t", duration_text(s), "-y", encoder_path(b.output)});
    return std::move(b.args);
}

// The palette has to be computed from the frames before they can be drawn with it, so the scaled
// picture is split: [g0] feeds the palette and [g1] is mapped onto it. Transparency needs both
// ends: a reserved palette entry, and an alpha threshold that decides which pixels use it.
void gif_statements(ExportBuild& b) {
    const auto& s = b.spec;
    // A requested rate may go up to 50, but one taken over from the project stops at 15: a 30 fps
    // project without its own GIF rate gives 15.
    const double rate = s.gif_fps > 0 ? std::clamp(s.gif_fps, 1.0, 50.0) : std::clamp(s.fps, 1.0, 15.0);
    // The first width that is set wins, and only the GIF's own one is clamped. With neither set, a
    // 1920 wide project gives 720; the height of -1 below keeps the proportions.
    const std::uint32_t width = s.gif_width != 0 ? std::clamp(s.gif_width, 16u, 3840u)
                                : s.out_w != 0   ? s.out_w
                                                 : std::min(s.w, 720u);
    b.graph.push_back("[" + b.current + "]fps=" + rate_string(rate) + ",scale=" + std::to_string(width) +
                      ":-1:flags=lanczos,split[g0][g1]");
    b.graph.push_back(std::string("[g0]palettegen=stats_mode=diff") + (b.transparent ? ":reserve_transparent=1" : "") +
                      "[gpal]");
    b.graph.push_back(std::string("[g1][gpal]paletteuse=dither=sierra2_4a") +
                      (b.transparent ? ":alpha_threshold=128" : "") + "[vgif]");
    b.current = "vgif";
}

void rate_statement(ExportBuild& b) {
    const auto& s = b.spec;
    // Written as a negation so that a rate that is not a number also leaves the picture alone.
    if (!(s.out_fps > 0) || std::abs(s.out_fps - s.fps) <= 1e-6) return;
    b.graph.push_back("[" + b.current + "]fps=" + rate_string(std::clamp(s.out_fps, 1.0, 240.0)) + "[vfps]");
    b.current = "vfps";
}

// Rounds down, as 4:2:0 pictures need even sides: 1081 becomes 1080, while 0 and 1 become 2.
std::uint32_t even_size(std::uint32_t v) { return std::max(v - v % 2, 2u); }

// Taking 1920×1080 into 1080×1080, "fill" scales until the frame is covered and crops the sides,
// and "fit" scales until the picture is inside and pads above and below. Another value stretches
// it to the exact size.
void fit_statement(ExportBuild& b) {
    const auto& s = b.spec;
    if (s.out_w == 0 || s.out_h == 0 || (s.out_w == s.w && s.out_h == s.h)) return;
    const std::string w = std::to_string(even_size(s.out_w));
    const std::string h = std::to_string(even_size(s.out_h));
    // Only "fit" uses the colour; alpha 0 keeps its bars see-through in a transparent export.
    const std::string colour = b.transparent ? "black@0" : hex_color_to_ffmpeg(s.bg);
    std::string filter = "scale=" + w + ":" + h + ":flags=lanczos";
    if (s.out_fit == "fill") {
        filter += ":force_original_aspect_ratio=increase,crop=" + w + ":" + h;
    } else if (s.out_fit == "fit") {
        filter += ":force_original_aspect_ratio=decrease,pad=" + w + ":" + h + ":(ow-iw)/2:(oh-ih)/2:color=" + colour;
    }
    b.graph.push_back("[" + b.current + "]" + filter + "[vfit]");
    b.current = "vfit";
}

void mix_with(ExportBuild& b, const Texts& fallback) {
    if (!b.audio_labels.empty()) audio_map_args(b.audio_out, b.spec, b.args, fallback);
}

// The mix before any normalisation, as 16-bit PCM.
void raw_mix(ExportBuild& b) {
    if (!b.audio_labels.empty()) append(b.args, {"-map", "[aout]", "-c:a", "pcm_s16le"});
}

std::string pick(bool alpha, const char* with, const char* without) { return alpha ? with : without; }

void image_sequence_output(ExportBuild& b, std::string_view ext) {
    const auto& s = b.spec;
    const bool a = b.transparent;
    const std::string encoder = ext == "png" ? "png" : ext == "jpg" ? "mjpeg" : ext == "tif" ? "tiff" : "libwebp";
    append(b.args, {"-t", duration_text(s), "-c:v", encoder});
    append(b.args, image_output_args(ext, s.quality, a));
    if (ext == "png") {
        // PNG stores 16-bit samples big-endian, hence "be" here and "le" for TIFF below.
        append(b.args, {"-pix_fmt", s.depth == 16 ? pick(a, "rgba64be", "rgb48be") : pick(a, "rgba", "rgb24")});
    } else if (ext == "tif") {
        append(b.args, {"-pix_fmt", s.depth == 16 ? pick(a, "rgba64le", "rgb48le") : pick(a, "rgba", "rgb24")});
    } else if (ext == "jpg") {
        append(b.args, {"-pix_fmt", "yuvj420p"});
    }
}

// Stays in RGB, so no chroma is subsampled. A depth other than 10 or 16 is written as 8 bits.
std::string ffv1_pix_fmt(std::uint32_t depth, bool a) {
    if (depth == 10) return pick(a, "gbrap10le", "gbrp10le");
    if (depth == 16) return pick(a, "gbrap16le", "gbrp16le");
    return pick(a, "bgra", "bgr0");
}

void prores_dnxhr_output(ExportBuild& b, bool prores) {
    const auto& s = b.spec;
    mix_with(b, pcm16);
    append(b.args, parse_timecode(s.timecode));
    append(b.args, {"-t", duration_text(s)});
    if (prores) {
        const std::string n(prores_profile_number(s.profile));
        // Profiles 4 and 5 are the 4444 kinds, the only ones here that get full chroma and can
        // carry alpha; the others are written as 4:2:2.
        const bool four = n == "4" || n == "5";
        append(b.args, {"-c:v", "prores_ks", "-profile:v", n, "-pix_fmt",
                        four ? pick(b.transparent, "yuva444p10le", "yuv444p10le") : "yuv422p10le"});
    } else {
        append(b.args, {"-c:v", "dnxhd", "-profile:v", dnxhr_profile(s.profile), "-pix_fmt", dnxhr_pix_fmt(s.profile)});
    }
}

void general_output(ExportBuild& b) {
    const auto& s = b.spec;
    const bool mov = is_mov_codec(s.codec);
    mix_with(b, mov ? pcm16 : Texts{"-c:a", "aac", "-b:a", audio_bitrate_arg(s.audio_kbps)});
    append(b.args, parse_timecode(s.timecode));
    append(b.args, {"-t", duration_text(s), "-c:v", std::string(b.encoder)});
    append(b.args, encoder_settings_args(s, b.encoder, b.plain_order.has_value()));
    // Moves the index to the front of the file, so that playback can start before all of it has
    // loaded.
    if (!mov) append(b.args, {"-movflags", "+faststart"});
}

// The first matching branch wins, so a new format must stand before a broader test that would also
// accept it.
void codec_output(ExportBuild& b) {
    const auto& s = b.spec;
    const std::string id = base::text::lowercase_ascii(s.codec);
    const std::string t = duration_text(s);
    const bool a = b.transparent;
    if (id == "gif") {
        // Loop values differ by format: 0 repeats for ever in both, but playing once is -1 for GIF
        // and 1 for animated WebP.
        append(b.args, {"-t", t, "-c:v", "gif", "-loop", s.gif_loop ? "0" : "-1"});
    } else if (id == "webpanim") {
        append(b.args, {"-t", t, "-c:v", "libwebp_anim"});
        append(b.args, image_output_args("webp", s.quality, a));
        append(b.args, {"-loop", s.gif_loop ? "0" : "1"});
    } else if (id == "ffv1") {
        mix_with(b, pcm16);
        append(b.args, {"-t", t, "-c:v", "ffv1", "-level", "3", "-pix_fmt", ffv1_pix_fmt(s.depth, a), "-slices", "24",
                        "-slicecrc", "1"});
    } else if (const auto ext = image_sequence_ext(s.codec)) {
        image_sequence_output(b, *ext);
    } else if (is_nested(s.codec)) {
        raw_mix(b);
        append(b.args, {"-t", t, "-c:v", "ffv1", "-pix_fmt", pick(a, "bgra", "bgr0"), "-slices", "24", "-slicecrc", "0"});
    } else if (is_prores4444(s.codec)) {
        raw_mix(b);
        append(b.args, {"-t", t, "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt",
                        pick(a, "yuva444p10le", "yuv444p10le")});
    } else if (is_vp9(s.codec)) {
        if (!b.audio_labels.empty()) {
            append(b.args, {"-map", b.audio_out});
            append(b.args, audio_codec_args(s, s.audio_codec.empty() ? "opus" : s.audio_codec, {}));
        }
        append(b.args, {"-t", t, "-c:v", "libvpx-vp9", "-row-mt", "1"});
        if (s.bitrate) {
            append(b.args, {"-b:v", std::to_string(*s.bitrate) + "k"});
        } else {
            // The zero bitrate makes VP9 hold constant quality; with another value it would act as
            // a cap on "-crf".
            append(b.args, {"-crf", std::to_string(s.quality), "-b:v", "0"});
        }
        append(b.args, {"-pix_fmt", pick(a, "yuva420p", "yuv420p")});
    } else if (is_prores(s.codec) || is_dnxhr(s.codec)) {
        prores_dnxhr_output(b, is_prores(s.codec));
    } else {
        general_output(b);
    }
}

// The GIF path skips the rate and fit statements because its own chain already sets both. Colour
// tags come last, so that they describe the frames as they leave the graph, and are repeated as
// output options.
Texts finish_video(ExportBuild& b) {
    const auto& s = b.spec;
    const std::string id = base::text::lowercase_ascii(s.codec);
    const bool gif = id == "gif";
    const bool tags = !(gif || id == "ffv1" || id == "webpanim" || id == "nested" || image_sequence_ext(s.codec));
    if (gif) {
        gif_statements(b);
    } else {
        rate_statement(b);
        fit_statement(b);
    }
    if (tags) {
        b.graph.push_back("[" + b.current + "]" + color_tag_setparams(s.color_tags) + "[vtag]");
        b.current = "vtag";
    }
    append(b.args, {"-filter_complex", joined_graph(b.graph), "-map", "[" + b.current + "]"});
    if (tags) append(b.args, color_tag_args(s.color_tags));
    codec_output(b);
    append(b.args, {"-y", encoder_path(b.output)});
    return std::move(b.args);
}

}  // namespace

void audio_map_args(const std::string& label, const ExportSpec& spec, std::vector<std::string>& args,
                    const std::vector<std::string>& fallback) {
    append(args, {"-map", label});
    append(args, audio_codec_args(spec, spec.audio_codec, fallback));
}

std::vector<std::string> finish_output(ExportBuild b) {
    if (b.spec.loudness_pass || b.spec.audio_only || is_audio_only_format(b.spec.codec)) return finish_audio_only(b);
    return finish_video(b);
}

}  // namespace qn::media
