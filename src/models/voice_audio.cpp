/*
 * Holds the PCM of recent spoken answers in one process-wide list behind a mutex, and turns an
 * entry into a WAV file or a playing time on request. A streamed turn puts its sound in when it
 * ends; saving and measuring look it up later by the same job id. Saving works on a copy, so the
 * lock is not held while the header is built and the file is written.
 */
#include "models/voice_audio.h"

#include <deque>
#include <mutex>
#include <utility>

#include "files/media_library.h"

namespace qn::models {

namespace {

struct Kept {
    std::string job;
    std::string audio;
};

struct KeptList {
    std::mutex mutex;
    std::deque<Kept> entries;  // oldest first
};

// Built on first use. The list comes back unlocked, so a caller takes its mutex before touching
// the entries.
KeptList& kept() {
    static KeptList list;
    return list;
}

// Written by shifts, so the order is little-endian on any host: 0x1234 goes out as 34 12.
void put_u16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xff);
}

}  // namespace

void kept_audio_put(std::string_view job, std::string audio) {
    auto& list = kept();
    std::lock_guard lock(list.mutex);
    // Dropping the old entry first keeps one entry per job, which lets the lookups stop at the
    // first match, and moves a repeated job to the newest end.
    std::erase_if(list.entries, [&](const Kept& k) { return k.job == job; });
    list.entries.push_back(Kept{std::string(job), std::move(audio)});
    while (list.entries.size() > kKeptAnswers) list.entries.pop_front();
}

std::optional<std::string> kept_audio_get(std::string_view job) {
    auto& list = kept();
    std::lock_guard lock(list.mutex);
    for (const auto& k : list.entries) {
        if (k.job == job) return k.audio;
    }
    return std::nullopt;
}

std::string voice_save_wav(std::string_view pcm, std::uint32_t rate) {
    const auto n = static_cast<std::uint32_t>(pcm.size());
    std::string out;
    out.reserve(44 + pcm.size());
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    put_u32(out, n + 36);
    out += "WAVE";
    out += "fmt ";
    put_u32(out, 16);
    put_u16(out, 1);  // PCM
    put_u16(out, 1);  // one channel
    put_u32(out, rate);
    // Bytes per second at two bytes a sample: 48,000 for a rate of 24,000.
    put_u32(out, rate * 2);
    put_u16(out, 2);
    put_u16(out, 16);
    out += "data";
    put_u32(out, n);
    out.append(pcm);
    return out;
}

base::Result<std::string> voice_save(std::string_view job, const agg::MediaFolder& media_folder) {
    auto audio = kept_audio_get(job);
    if (!audio) return base::fail("этот ответ уже не сохранить: звук не удержан");
    if (audio->empty()) return base::fail("сохранять нечего: ответ без звука");
    const std::string wav = voice_save_wav(*audio, kKeptSampleRate);
    auto folder = media_folder();
    if (!folder) return std::unexpected(std::move(folder.error()));
    auto name = files::save_media_bytes(*folder, wav, "wav");
    if (!name) return std::unexpected(std::move(name.error()));
    return std::string(agg::kMediaScheme) + *name;
}

double voice_seconds(std::string_view job) {
    // Measured under the lock: this runs on the main thread, and a copy of
    // the audio is not needed to count it.
    auto& list = kept();
    std::lock_guard lock(list.mutex);
    for (const auto& k : list.entries) {
        // Two bytes make one sample: 96,000 bytes * 0.5 / 24,000 is 2 seconds.
        if (k.job == job) return static_cast<double>(k.audio.size()) * 0.5 / kKeptSampleRate;
    }
    return 0;
}

}  // namespace qn::models
