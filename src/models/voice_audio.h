#pragma once
// The spoken answers of streamed voice turns, kept in memory by job for a
// while (raw PCM: signed 16-bit little-endian, mono, 24,000 Hz), and what
// the page does with them: save one as a WAV file in the media store, or
// ask how long it plays.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agg/reply_parts.h"
#include "base/error.h"

namespace qn::models {

inline constexpr std::size_t kKeptAnswers = 8;
inline constexpr std::uint32_t kKeptSampleRate = 24000;

// Replaces the job's entry, appended as the newest; the oldest go while more
// than kKeptAnswers remain.
void kept_audio_put(std::string_view job, std::string audio);
// A copy of the job's audio (exact comparison of the id); none when not kept.
std::optional<std::string> kept_audio_get(std::string_view job);

// The 44-byte PCM header (mono, 16-bit, `rate` samples a second) and the data.
std::string voice_save_wav(std::string_view pcm, std::uint32_t rate);

// The kept answer as a WAV file in the media store: "local-media://" and its
// content name. The entry stays kept.
base::Result<std::string> voice_save(std::string_view job, const agg::MediaFolder& media_folder);
// Seconds the kept answer plays: bytes / 48,000; 0 when nothing is kept.
double voice_seconds(std::string_view job);

}  // namespace qn::models
