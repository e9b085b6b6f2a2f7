// The audio options of an output from the chosen codec, rate and channels.
#include <gtest/gtest.h>

#include "media/args/audio_output_args.h"

namespace qn::media {
namespace {

using Texts = std::vector<std::string>;

// A zero leaves the choice open: no rate or channel option is asked for, and the codec's own
// bitrate applies.
ExportSpec audio(std::uint32_t kbps, std::uint32_t hz, std::uint32_t ch, double loudness) {
    ExportSpec spec;
    spec.audio_kbps = kbps;
    spec.audio_hz = hz;
    spec.audio_ch = ch;
    spec.loudness = loudness;
    return spec;
}

TEST(AudioOutputArgs, Table) {
    const Texts aac = {"-c:a", "aac", "-b:a", "192k"};
    const Texts pcm = {"-c:a", "pcm_s16le"};
    struct Case {
        std::string codec;
        ExportSpec spec;
        Texts defaults;
        Texts args;
    };
    // A given AAC bitrate is held within 32 to 512, so 16 becomes 32k and 600 becomes 512k. Rates
    // such as 22050 and 96000 add no -ar, and six channels add no -ac. Opus turns 44100 into
    // 48000. A loudness other than 0 brings -ar 48000 even where no rate was chosen, as in the
    // pcm24 row with -14.
    const Case cases[] = {
        {"aac", audio(0, 0, 0, 0), pcm, {"-c:a", "aac", "-b:a", "192k"}},
        {"aac", audio(16, 0, 0, 0), pcm, {"-c:a", "aac", "-b:a", "32k"}},
        {"aac", audio(600, 0, 0, 0), pcm, {"-c:a", "aac", "-b:a", "512k"}},
        {"aac", audio(256, 48000, 2, 0), pcm, {"-c:a", "aac", "-b:a", "256k", "-ar", "48000", "-ac", "2"}},
        {"mp3", audio(0, 44100, 1, 0), aac, {"-c:a", "libmp3lame", "-b:a", "320k", "-ar", "44100", "-ac", "1"}},
        // Unknown ids, letter case counting, keep the caller's options.
        {"AAC", audio(0, 0, 6, 0), pcm, {"-c:a", "pcm_s16le"}},
        {"pcm32", audio(0, 0, 0, -14), aac, {"-c:a", "aac", "-b:a", "192k", "-ar", "48000"}},
        {"", audio(0, 22050, 0, 0), aac, aac},
        {"opus", audio(0, 44100, 0, 0), aac, {"-c:a", "libopus", "-b:a", "160k", "-ar", "48000"}},
        {"opus", audio(0, 0, 0, 0), aac, {"-c:a", "libopus", "-b:a", "160k"}},
        {"opus", audio(0, 0, 0, -23), aac, {"-c:a", "libopus", "-b:a", "160k", "-ar", "48000"}},
        {"pcm24", audio(0, 96000, 0, 0), aac, {"-c:a", "pcm_s24le"}},
        {"pcm24", audio(0, 96000, 0, -14), aac, {"-c:a", "pcm_s24le", "-ar", "48000"}},
        {"flac", audio(500, 0, 2, 0), aac, {"-c:a", "flac", "-ac", "2"}},
        {"pcm32f", audio(0, 48000, 0, 0), aac, {"-c:a", "pcm_f32le", "-ar", "48000"}},
        // Defaults naming Opus take its rate rule too.
        {"", audio(0, 44100, 0, 0), {"-c:a", "libopus"}, {"-c:a", "libopus", "-ar", "48000"}},
    };
    for (const auto& c : cases) {
        // Whole lists are compared, so the order of the options counts: codec, bitrate, rate,
        // channels.
        EXPECT_EQ(audio_codec_args(c.spec, c.codec, c.defaults), c.args) << c.codec << " " << c.spec.audio_hz;
    }
}

}  // namespace
}  // namespace qn::media
