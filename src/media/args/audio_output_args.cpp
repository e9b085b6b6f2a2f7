/*
 * Builds an output's audio options in three steps: codec and bitrate, sample rate, channel count.
 * The rate step looks at the finished codec options rather than the codec id, so caller defaults
 * that name libopus are treated as Opus too.
 */
#include "media/args/audio_output_args.h"

#include <algorithm>
#include <array>

namespace qn::media {

namespace {

struct AudioCodec {
    std::string_view id;
    std::string_view encoder;
    std::uint32_t default_kbps;  // 0: the codec takes no bitrate
};

constexpr std::array<AudioCodec, 7> audio_codecs = {{
    {"aac", "aac", 192},
    {"mp3", "libmp3lame", 320},
    {"opus", "libopus", 160},
    {"flac", "flac", 0},
    {"pcm16", "pcm_s16le", 0},
    {"pcm24", "pcm_s24le", 0},
    {"pcm32f", "pcm_f32le", 0},
}};

std::vector<std::string> codec_part(const ExportSpec& spec, std::string_view codec,
                                    const std::vector<std::string>& defaults) {
    const auto* found = std::find_if(audio_codecs.begin(), audio_codecs.end(),
                                     [&](const AudioCodec& c) { return c.id == codec; });
    if (found == audio_codecs.end()) return defaults;
    std::vector<std::string> out = {"-c:a", std::string(found->encoder)};
    if (found->default_kbps == 0) return out;
    // 0 asks for the codec's own default, so it must be caught before the clamp, which would turn
    // it into 32. A request for 1000 becomes 512k.
    const std::uint32_t k = spec.audio_kbps == 0 ? found->default_kbps : std::clamp(spec.audio_kbps, 32u, 512u);
    out.insert(out.end(), {"-b:a", std::to_string(k) + "k"});
    return out;
}

}  // namespace

std::vector<std::string> audio_codec_args(const ExportSpec& spec, std::string_view codec,
                                          const std::vector<std::string>& defaults) {
    std::vector<std::string> out = codec_part(spec, codec, defaults);
    const bool target = spec.loudness < 0;
    if (std::find(out.begin(), out.end(), "libopus") != out.end()) {
        // Opus does not run at 44.1 kHz, so a request for 44100 also becomes 48000.
        if (spec.audio_hz != 0 || target) out.insert(out.end(), {"-ar", "48000"});
    } else if (spec.audio_hz == 44100 || spec.audio_hz == 48000) {
        out.insert(out.end(), {"-ar", std::to_string(spec.audio_hz)});
    } else if (target) {
        // loudnorm may put out 192 kHz sound, so a loudness target fixes the rate even when none
        // was asked for.
        out.insert(out.end(), {"-ar", "48000"});
    }
    if (spec.audio_ch == 1 || spec.audio_ch == 2) out.insert(out.end(), {"-ac", std::to_string(spec.audio_ch)});
    return out;
}

}  // namespace qn::media
