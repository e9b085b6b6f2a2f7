/*
 * Builds the encoder's output arguments and picks the pixel format in which raw frames reach it.
 * gpu_output_codec_args gathers the request into one Output and sends it to image_sequence or
 * video, and video leaves codecs without a branch of their own to general_video. ffmpeg applies
 * options to the output named after them, so the path is appended last. encodes_yuv420p restates
 * the pixel formats chosen in those branches and readback_pix_fmt relies on it, so a change to one
 * needs the same change in the other.
 */
#include "gpuexport/output_args.h"

#include <algorithm>

#include "base/text.h"
#include "media/args/arg_list.h"
#include "media/args/codec_helpers.h"
#include "media/args/encoder_choice.h"
#include "media/args/graph_values.h"
#include "media/args/number_text.h"
#include "media/args/rate_control.h"
#include "media/derived/derived_media.h"
#include "media/encoder/tool_status.h"

namespace qn::gpuexport {

namespace {

using media::append;
using media::codec_is;

// Holds references and views, so it must not outlive the arguments of gpu_output_codec_args. The
// alpha flag is already settled there (asked for and possible in the codec), which is why the
// branches test it and not the spec's own flag.
struct Output {
    const media::ExportSpec& spec;
    std::string_view encoder;
    const std::optional<std::string>& audio_map;
    const std::optional<Texts>& audio_args;
    std::uint32_t bits;
    std::string_view output;
    bool alpha;
    std::string duration;

    void map(Texts& out) const { push_map_arg(audio_map, audio_args, out); }
    void tail(Texts& out) const { append(out, {"-y", media::encoder_path(output)}); }
};

bool wide_bits(std::uint32_t bits) { return bits == 16 || bits == 32; }

// Neither the audio map nor a timecode or colour tags are written for pictures. Any extension
// other than exr, png and jpg is encoded as WebP, so the caller must let only known ones through.
Texts image_sequence(const Output& o, std::string_view ext) {
    Texts out = {"-t", o.duration};
    if (ext == "exr") {
        append(out, {"-c:v", "exr", "-compression", "zip1", "-pix_fmt", o.alpha ? "gbrapf32le" : "gbrpf32le"});
    } else if (ext == "png") {
        append(out, {"-c:v", "png"});
        append(out, media::image_output_args(ext, o.spec.quality, o.alpha));
        // PNG holds at most 16 bits a channel, stored big-endian, so a 32-bit render is written as
        // 16-bit too: bits 32 with alpha gives rgba64be, bits 8 without gives rgb24.
        const char* pix = wide_bits(o.bits) ? (o.alpha ? "rgba64be" : "rgb48be") : (o.alpha ? "rgba" : "rgb24");
        append(out, {"-pix_fmt", pix});
    } else if (ext == "jpg") {
        append(out, {"-c:v", "mjpeg"});
        append(out, media::image_output_args(ext, o.spec.quality, o.alpha));
        append(out, {"-pix_fmt", "yuvj420p"});
    } else {
        append(out, {"-c:v", "libwebp"});
        append(out, media::image_output_args(ext, o.spec.quality, o.alpha));
    }
    o.tail(out);
    return out;
}

void general_video(const Output& o, Texts& out) {
    const media::ExportSpec& spec = o.spec;
    append(out, media::parse_timecode(spec.timecode));
    append(out, {"-t", o.duration, "-c:v", std::string(o.encoder)});
    const std::string_view mode = spec.rate_mode;
    const bool rated = mode == "cbr" || mode == "vbr" || mode == "vbr2";
    // A rate mode counts only with a bitrate and an encoder that supports it; otherwise the
    // quality arguments are used, and they still receive the bitrate if there is one.
    if (rated && spec.bitrate && media::encoder_supports_rate_mode(o.encoder, mode)) {
        append(out, media::rate_control_args(o.encoder, mode, *spec.bitrate, spec.maxrate));
    } else {
        append(out, media::encoder_quality_args(o.encoder, spec.quality, spec.bitrate));
    }
    const bool hevc = media::is_hevc(spec.codec);
    // A depth of 10 is honoured for HEVC and AV1 alone; any other codec that comes here gets an
    // 8-bit format.
    const bool ten_bit = spec.depth == 10 && (hevc || media::is_av1(spec.codec));
    const std::string_view profile = base::text::trim_unicode(spec.profile);
    // A profile of blanks counts as none. A given profile wins over main10, while the 10-bit pixel
    // format below is chosen either way.
    if (!profile.empty()) {
        append(out, {"-profile:v", std::string(profile)});
    } else if (ten_bit && hevc) {
        append(out, {"-profile:v", "main10"});
    }
    if (spec.gop != 0) append(out, {"-g", std::to_string(spec.gop)});
    const char* pix = o.encoder == "hevc_videotoolbox" ? (ten_bit ? "p010le" : "nv12")
                                                        : (ten_bit ? "yuv420p10le" : "yuv420p");
    append(out, {"-pix_fmt", pix});
    if (!media::is_mov_codec(spec.codec)) append(out, {"-movflags", "+faststart"});
}

Texts video(const Output& o) {
    const std::string& codec = o.spec.codec;
    Texts out;
    // Nested output returns before the colour tags are added and carries no timecode.
    if (media::is_nested(codec)) {
        o.map(out);
        append(out, {"-t", o.duration, "-c:v", "ffv1", "-pix_fmt", o.alpha ? "bgra" : "bgr0", "-slices", "24",
                     "-slicecrc", "0"});
        o.tail(out);
        return out;
    }
    out = media::color_tag_args(o.spec.color_tags);
    if (media::is_prores4444(codec)) {
        o.map(out);
        append(out, {"-t", o.duration, "-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt",
                     o.alpha ? "yuva444p10le" : "yuv444p10le"});
    } else if (media::is_vp9(codec)) {
        o.map(out);
        append(out, {"-t", o.duration, "-c:v", "libvpx-vp9", "-row-mt", "1"});
        if (o.spec.bitrate) {
            append(out, {"-b:v", std::to_string(*o.spec.bitrate) + "k"});
        } else {
            // For libvpx a bitrate of 0 beside -crf selects constant quality; without it the
            // bitrate would act as a ceiling.
            append(out, {"-crf", std::to_string(o.spec.quality), "-b:v", "0"});
        }
        append(out, {"-pix_fmt", o.alpha ? "yuva420p" : "yuv420p"});
    } else if (media::is_prores(codec)) {
        o.map(out);
        append(out, media::parse_timecode(o.spec.timecode));
        const std::string number(media::prores_profile_number(o.spec.profile));
        // Profiles 4 and 5 are the 4444 kinds, the only ones here that keep alpha; the others are
        // written as 4:2:2 even when alpha was asked for.
        const bool full = number == "4" || number == "5";
        const char* pix = full ? (o.alpha ? "yuva444p10le" : "yuv444p10le") : "yuv422p10le";
        append(out, {"-t", o.duration, "-c:v", "prores_ks", "-profile:v", number, "-pix_fmt", pix});
    } else if (media::is_dnxhr(codec)) {
        o.map(out);
        append(out, media::parse_timecode(o.spec.timecode));
        const std::string profile = media::dnxhr_profile(o.spec.profile);
        // The pixel format has to follow the profile, as the encoder refuses pairs that do not
        // fit. Alpha plays no part here.
        const char* pix = profile == "dnxhr_hqx" ? "yuv422p10le" : profile == "dnxhr_444" ? "gbrp10le" : "yuv422p";
        append(out, {"-t", o.duration, "-c:v", "dnxhd", "-profile:v", profile, "-pix_fmt", pix});
    } else {
        o.map(out);
        general_video(o, out);
    }
    o.tail(out);
    return out;
}

}  // namespace

bool encodes_yuv420p(const media::ExportSpec& spec, std::string_view encoder) {
    const std::string& codec = spec.codec;
    if (codec_is(codec, "exr") || media::image_sequence_ext(codec) || media::is_nested(codec) ||
        media::is_prores4444(codec) || media::is_prores(codec) || media::is_dnxhr(codec)) {
        return false;
    }
    // The same alpha test as in gpu_output_codec_args: VP9 with alpha is written as yuva420p,
    // which the three planes cannot supply.
    if (media::is_vp9(codec)) return !(spec.alpha && media::codec_supports_alpha(codec));
    const bool ten_bit = spec.depth == 10 && (media::is_hevc(codec) || media::is_av1(codec));
    // hevc_videotoolbox is given nv12 or p010le, so it is excluded at either depth.
    return !ten_bit && encoder != "hevc_videotoolbox";
}

std::pair<render::ReadbackKind, std::string> readback_pix_fmt(std::uint32_t bits, const media::ExportSpec& spec,
                                                              std::string_view encoder) {
    // The order matters: EXR needs floats whatever the bit count, and a 16 or 32-bit render keeps
    // its precision even when the output is yuv420p.
    if (codec_is(spec.codec, "exr")) return {render::ReadbackKind::Float, spec.alpha ? "gbrapf32le" : "gbrpf32le"};
    if (wide_bits(bits)) return {render::ReadbackKind::Bits16, "rgba64le"};
    // The empty test is needed because encodes_yuv420p can answer true for an empty name, which
    // here means the encoder is not known.
    if (!encoder.empty() && encodes_yuv420p(spec, encoder) && render::yuv420_packs(spec.w, spec.h)) {
        return {render::ReadbackKind::Yuv420, "yuv420p"};
    }
    return {render::ReadbackKind::Bits8, "rgba"};
}

void push_map_arg(const std::optional<std::string>& audio_map, const std::optional<Texts>& audio_args, Texts& out) {
    if (!audio_map) return;
    out.push_back("-map");
    out.push_back(*audio_map);
    if (audio_args) append(out, *audio_args);
}

Texts gpu_output_codec_args(const media::ExportSpec& spec, std::string_view encoder,
                            const std::optional<std::string>& audio_map, const std::optional<Texts>& audio_args,
                            std::uint32_t bits, std::string_view output) {
    const bool exr = codec_is(spec.codec, "exr");
    // A total under 0.04 s, zero included, is raised to 0.04, one frame at 25 fps, so that -t does
    // not ask for an empty output.
    const Output o{spec,
                   encoder,
                   audio_map,
                   audio_args,
                   bits,
                   output,
                   spec.alpha && (exr || media::codec_supports_alpha(spec.codec)),
                   media::fixed4(std::max(spec.total, 0.04))};
    if (exr) return image_sequence(o, "exr");
    const auto ext = media::image_sequence_ext(spec.codec);
    if (ext && (*ext == "png" || *ext == "jpg" || *ext == "webp")) return image_sequence(o, *ext);
    return video(o);
}

}  // namespace qn::gpuexport
