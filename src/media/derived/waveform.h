#pragma once
// The peaks the editor draws a sound's waveform from: the file's sound
// decoded to 8 kHz mono and reduced to one peak per bucket.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"

namespace qn::media {

inline constexpr std::uint64_t fewest_buckets = 16;
inline constexpr std::uint64_t most_buckets = 400'000;

// "-v" "error" "-i" path "-vn" "-ac" "1" "-ar" "8000" "-f" "s16le" "-".
std::vector<std::string> waveform_args(const std::string& path);

// Exactly `buckets` values in [0, 1]: bucket i holds the largest |sample| /
// 32768 of samples ⌊i·step⌋ to ⌊(i+1)·step⌋ − 1, step = max(total / buckets,
// 1); buckets past the last sample are 0. `pcm` is signed 16-bit
// little-endian; a trailing odd byte is ignored. No samples: no values.
std::vector<float> waveform_peaks(std::string_view pcm, std::uint64_t buckets);

struct WaveformArgs {
    std::string path;
    std::uint64_t buckets = 0;
    static constexpr auto fields =
        std::tuple{base::field("path", &WaveformArgs::path), base::field("buckets", &WaveformArgs::buckets)};
};

// `ffmpeg_waveform`: `buckets` clamped to 16 … 400000. Errors: the text of
// ensure_ffmpeg, the system's text when ffmpeg cannot start, the time-out
// text, or ffmpeg's diagnostics, trimmed, when decoding fails. Each peak is
// answered as the shortest decimal of its 32-bit value.
base::Result<std::vector<double>> ffmpeg_waveform(const MediaEnv& env, FfmpegState& state, const WaveformArgs& args);

}  // namespace qn::media
