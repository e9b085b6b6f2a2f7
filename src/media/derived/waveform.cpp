/*
 * Turns a media file's sound into a row of peaks for drawing. ffmpeg_waveform has the resolved
 * tool decode the file to raw samples on standard output, waveform_peaks reduces the collected
 * bytes, and the floats go out as doubles. The rate, channel count and sample format asked for in
 * waveform_args are what sample_magnitude and the size cap count on, so they change together.
 */
#include "media/derived/waveform.h"
#include "media/args/graph_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/process.h"
#include "base/text.h"
#include "media/encoder/resolution.h"
#include "media/encoder/tool_process.h"

namespace qn::media {

namespace {

// 2 bytes per sample at 8000 Hz: about 58 MB an hour. The cap only stops a
// run away decoder; a longer sound is refused, not drawn cut short.
constexpr std::size_t largest_decoded_sound = std::size_t{1} << 30;
// 2^30 bytes at 16000 bytes a second last about 67,100 seconds, or 18.6 hours; the text must
// follow the cap.
constexpr std::string_view sound_too_long = "звук слишком длинный для волны: больше 18 часов";

// `index` counts samples, not bytes, and must be below pcm.size() / 2: nothing is checked here.
// Going through unsigned char keeps a low byte of 0x80 or more from spreading its sign over the
// high byte.
int sample_magnitude(std::string_view pcm, std::size_t index) {
    const auto lo = static_cast<unsigned char>(pcm[2 * index]);
    const auto hi = static_cast<unsigned char>(pcm[2 * index + 1]);
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    return std::abs(static_cast<int>(value));  // -32768 gives 32768
}

// The double the page reads from a 32-bit value's shortest decimal, so that
// 0.1f goes out as 0.1 and not as 0.10000000149011612.
double as_short_decimal(float value) {
    char buffer[32];
    // to_chars writes no terminating zero, so written.ptr is the only mark of where the text ends.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double out = value;
    std::from_chars(buffer, written.ptr, out);
    return out;
}

}  // namespace

std::vector<std::string> waveform_args(const std::string& path) {
    return {"-v", "error", "-i", encoder_path(path), "-vn", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"};
}

std::vector<float> waveform_peaks(std::string_view pcm, std::uint64_t buckets) {
    const std::size_t total = pcm.size() / 2;
    if (total == 0) return {};
    // 10 samples in 4 buckets give step 2.5 and the ranges 0-1, 2-4, 5-6 and 7-9, with no gap or
    // overlap. 8 samples in 16 buckets would give 0.5; raised to 1, the first 8 buckets hold one
    // sample each.
    const double step = std::max(static_cast<double>(total) / static_cast<double>(buckets), 1.0);
    std::vector<float> peaks(buckets, 0.0f);
    for (std::uint64_t i = 0; i < buckets; ++i) {
        const auto first = static_cast<std::size_t>(std::floor(static_cast<double>(i) * step));
        const auto end = std::min(static_cast<std::size_t>(std::floor(static_cast<double>(i + 1) * step)), total);
        if (end <= first) continue;
        int peak = 0;
        for (std::size_t s = first; s < end; ++s) peak = std::max(peak, sample_magnitude(pcm, s));
        peaks[i] = std::min(static_cast<float>(peak) / 32768.0f, 1.0f);
    }
    return peaks;
}

base::Result<std::vector<double>> ffmpeg_waveform(const MediaEnv& env, FfmpegState& state, const WaveformArgs& args) {
    auto tools = ensure_ffmpeg(env, state);
    if (!tools) return std::unexpected(tools.error());
    // waveform_peaks allocates whatever count it is given, so the clamp is what bounds the memory;
    // a request for 0 becomes 16.
    const std::uint64_t buckets = std::clamp(args.buckets, fewest_buckets, most_buckets);
    auto spec = tool_process(tools->ffmpeg, waveform_args(args.path));
    spec.out = base::OutputMode::collect(largest_decoded_sound);
    auto ran = run_tool_bounded(spec, env.long_run_limit);
    if (!ran) return std::unexpected(ran.error());
    if (!ran->status.success()) {
        return base::fail(std::string(base::text::trim_unicode(base::text::to_valid_utf8(ran->err))));
    }
    if (ran->out_truncated) return base::fail(std::string(sound_too_long));
    const std::vector<float> peaks = waveform_peaks(ran->out, buckets);
    std::vector<double> out;
    out.reserve(peaks.size());
    for (float peak : peaks) out.push_back(as_short_decimal(peak));
    return out;
}

}  // namespace qn::media
