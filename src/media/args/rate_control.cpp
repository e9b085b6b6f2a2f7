/*
 * Translates the export's rate settings into the options each encoder family understands. The
 * settings function first settles the mode, then takes either quality options or the bitrate
 * options built here, and adds preset, profile, keyframe distance and pixel format after them.
 * Families are told apart by the encoder's name, so a new encoder without its own case gets the
 * generic options.
 */
#include "media/args/rate_control.h"

#include "base/text.h"
#include "media/args/encoder_choice.h"
#include "media/encoder/tool_status.h"

namespace qn::media {

namespace {

bool ends_with(std::string_view name, std::string_view suffix) { return name.ends_with(suffix); }
// The suffix marks the family whatever the codec, as in "h264_nvenc" and "hevc_nvenc".
bool is_nvenc(std::string_view e) { return ends_with(e, "_nvenc"); }
bool is_amf(std::string_view e) { return ends_with(e, "_amf"); }
bool is_videotoolbox(std::string_view e) { return ends_with(e, "_videotoolbox"); }

}  // namespace

std::vector<std::string> rate_control_args(std::string_view encoder, std::string_view mode, std::uint32_t kbps,
                                           std::optional<std::uint32_t> maxrate) {
    const std::string b = std::to_string(kbps) + "k";
    // A limit below the target is ignored. For 8000 kbps, a limit of 10000 is used, while 6000 or
    // none gives 12000; the sum is 64-bit, so it cannot wrap.
    const std::uint64_t peak = maxrate && *maxrate >= kbps ? *maxrate : std::uint64_t{kbps} + kbps / 2;
    const std::string m = std::to_string(peak) + "k";
    if (mode == "cbr") {
        if (is_nvenc(encoder) || is_amf(encoder)) return {"-rc", "cbr", "-b:v", b, "-maxrate", b, "-bufsize", b};
        std::vector<std::string> out = {"-b:v", b, "-minrate", b, "-maxrate", b, "-bufsize", b};
        // Makes x264 pad the stream, so that the rate also holds in easy scenes.
        if (encoder == "libx264") out.insert(out.end(), {"-x264-params", "nal-hrd=cbr"});
        return out;
    }
    if (is_nvenc(encoder)) {
        std::vector<std::string> out = {"-rc", "vbr", "-b:v", b, "-maxrate", m, "-bufsize", m};
        if (mode == "vbr2") out.insert(out.end(), {"-multipass", "fullres"});
        return out;
    }
    if (is_amf(encoder)) return {"-rc", "vbr_peak", "-b:v", b, "-maxrate", m, "-bufsize", m};
    if (encoder == "libsvtav1" || encoder == "libaom-av1") return {"-b:v", b};
    if (is_videotoolbox(encoder)) return {"-b:v", b, "-maxrate", m};
    return {"-b:v", b, "-maxrate", m, "-bufsize", m};
}

std::vector<std::string> encoder_settings_args(const ExportSpec& spec, std::string_view encoder, bool plain) {
    const std::string_view mode = effective_rate_mode(spec);
    // A mode the encoder does not support falls back to the quality options.
    std::vector<std::string> out = mode == "quality" || !encoder_supports_rate_mode(encoder, mode)
                                       ? encoder_quality_args(encoder, spec.quality, spec.bitrate)
                                       : rate_control_args(encoder, mode, spec.bitrate.value_or(0), spec.maxrate);
    // Placed after the options above, so this faster preset counts if they name one too.
    if (is_nvenc(encoder) && plain) out.insert(out.end(), {"-preset", "p2"});
    // A depth of 10 takes effect only for HEVC and AV1; other codecs get the 8-bit choice.
    const bool ten_bit = spec.depth == 10 && (is_hevc(spec.codec) || is_av1(spec.codec));
    const std::string_view profile = base::text::trim_unicode(spec.profile);
    // A profile named in the settings wins over "main10".
    if (!profile.empty()) {
        out.insert(out.end(), {"-profile:v", std::string(profile)});
    } else if (ten_bit && is_hevc(spec.codec)) {
        out.insert(out.end(), {"-profile:v", "main10"});
    }
    if (spec.gop != 0) out.insert(out.end(), {"-g", std::to_string(spec.gop)});
    out.insert(out.end(), {"-pix_fmt", std::string(hw_output_pix_fmt(encoder, ten_bit))});
    return out;
}

}  // namespace qn::media
