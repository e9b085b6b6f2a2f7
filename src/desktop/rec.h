#pragma once
// Microphone recordings the page streams in as 16-bit PCM: each open
// recording writes a WAV file under the storage root ("files/_rec") through
// an 8192-byte buffer, and gets its final header when it is finished.
// Recordings without data for 30 s, and WAV files of the folder an hour old,
// go at the next sweep.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "base/error.h"
#include "base/fd.h"
#include "base/fields.h"

namespace qn::desktop {

inline constexpr std::size_t wav_buffer_bytes = 8192;
inline constexpr std::chrono::seconds recording_idle_limit{30};
inline constexpr std::chrono::seconds recording_file_age{3600};
inline constexpr std::size_t recording_name_chars = 64;

// The file behind a write buffer: an append that does not fit the buffer's
// free space writes the buffer out first; one of a whole buffer or more then
// goes straight to the file.
class WavWriter {
public:
    explicit WavWriter(base::Fd fd) : fd_(std::move(fd)) {}
    // 0 or the errno; on failure nothing of `bytes` counts as taken.
    int append(std::string_view bytes);
    int flush();
    const base::Fd& fd() const { return fd_; }

private:
    base::Fd fd_;
    std::string buffer_;
};

struct Recording {
    std::filesystem::path path;
    WavWriter writer;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint64_t bytes = 0;
    std::chrono::steady_clock::time_point last_activity{};
};

// The open recordings by the page's id. `now` is the idle sweep's clock.
struct RecState {
    std::mutex mutex;
    std::map<std::string, Recording> open;
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

struct RecStartArgs {
    std::string id;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    static constexpr auto fields =
        std::tuple{base::field("id", &RecStartArgs::id), base::field("sampleRate", &RecStartArgs::sample_rate),
                   base::field("channels", &RecStartArgs::channels)};
};

struct RecChunkArgs {
    std::string id;
    std::string base64_data;
    static constexpr auto fields =
        std::tuple{base::field("id", &RecChunkArgs::id), base::field("base64Data", &RecChunkArgs::base64_data)};
};

struct RecIdArgs {
    std::string id;
    static constexpr auto fields = std::tuple{base::field("id", &RecIdArgs::id)};
};

struct RecFinish {
    std::string path;
    std::uint64_t bytes = 0;
    double duration = 0;
    static constexpr auto fields = std::tuple{base::field("path", &RecFinish::path),
                                              base::field("bytes", &RecFinish::bytes),
                                              base::field("duration", &RecFinish::duration)};
};

inline constexpr std::string_view recording_closed = "запись уже закрыта";

// The id's ASCII letters, digits, "-" and "_", at most 64 of them.
std::string recording_name_part(std::string_view id);
// The file's name: that part, a random suffix and ".wav".
std::string recording_file_name(std::string_view id);

// The 44-byte header for a data size; open files carry data size 0.
std::string wav_header(std::uint32_t sample_rate, std::uint16_t channels, std::uint64_t data_bytes);

// "<root>/files/_rec", made when missing.
base::Result<std::filesystem::path> rec_folder(const std::optional<std::string>& storage_root);

// Ends the recordings idle for 30 s (their files deleted), then deletes the
// folder's WAV files last written an hour ago or earlier. Fails only when the
// folder cannot be listed.
base::Result<void> sweep_recordings(RecState& state, const std::filesystem::path& folder);

base::Result<std::string> rec_start(RecState& state, const std::optional<std::string>& storage_root,
                                    const RecStartArgs& args);
base::Result<std::uint64_t> rec_chunk(RecState& state, const RecChunkArgs& args);
base::Result<RecFinish> rec_finish(RecState& state, const RecIdArgs& args);
void rec_cancel(RecState& state, const RecIdArgs& args);
// The number of recordings still open after the sweep.
base::Result<std::uint64_t> rec_sweep(RecState& state, const std::optional<std::string>& storage_root);

}  // namespace qn::desktop
