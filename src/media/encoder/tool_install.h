#pragma once
// Downloading and installing the program's own encoder build: the offer, the
// resumable download into ffmpeg.next, the digest check, the unpacking and
// the swap into the install folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "media/encoder/build_manifest.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"
#include "net/download.h"

namespace qn::media {

struct FfmpegOffer {
    bool have = false;  // the tool is usable now, from any of its places
    bool can_download = false;
    std::string version;
    std::uint64_t bytes = 0;
    std::optional<std::string> have_version;  // of the installed download
    bool update = false;
    static constexpr auto fields = std::tuple{
        base::field("have", &FfmpegOffer::have),       base::field("can_download", &FfmpegOffer::can_download),
        base::field("version", &FfmpegOffer::version), base::field("bytes", &FfmpegOffer::bytes),
        base::field("have_version", &FfmpegOffer::have_version), base::field("update", &FfmpegOffer::update),
    };
};

// version.txt of the folder, trimmed; none when unreadable or blank.
std::optional<std::string> read_ffmpeg_version(const std::filesystem::path& folder);

// Fails only when the data folder is unknown.
base::Result<FfmpegOffer> ffmpeg_offer(const MediaEnv& env, FfmpegState& state);

// "ffmpeg:disk" for a full disk or quota, "ffmpeg:denied" for refused access
// or a read-only file system, else "ffmpeg:io:{system text}".
std::string ffmpeg_io_error(int errnum);

using RenameFn = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;
using SleepFn = std::function<void(std::chrono::milliseconds)>;

inline constexpr int rename_attempts = 12;
inline constexpr std::chrono::milliseconds rename_wait{250};

// At most 12 attempts; refused access and a busy target wait 250 ms and try
// again, any other error is answered at once. 0 or the last errno.
int rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to, const RenameFn& rename,
                      const SleepFn& sleep);

// The install folder goes aside, the staging folder takes its place, the old
// one is deleted; a failed second step puts the old one back.
base::Result<void> swap_ffmpeg_dir(const std::filesystem::path& install, const std::filesystem::path& staging,
                                   const RenameFn& rename, const SleepFn& sleep);

// What a fetch does to the outside world, replaceable in tests.
struct FetchHooks {
    std::function<std::expected<net::DlDone, net::DlError>(net::HttpRequest, const std::filesystem::path&,
                                                           std::string_view, const net::DlProgress&)>
        download;
    RenameFn rename;
    SleepFn sleep;
    static FetchHooks real();
};

// Download progress: a ratio from 0 to 1, or -1 while the size is unknown.
using FetchProgress = std::function<void(double ratio)>;

// The path of the installed ffmpeg, or "ffmpeg:unset", "ffmpeg:sum",
// "ffmpeg:empty", "ffmpeg:disk", "ffmpeg:denied", "ffmpeg:io:…", "http:{status}",
// the download's network codes, or the text of the failed step.
base::Result<std::string> ffmpeg_fetch(const MediaEnv& env, FfmpegState& state, const FetchProgress& progress,
                                       const FetchHooks& hooks = FetchHooks::real());

// A fetch started while another runs waits for that one: `done` gets its
// result. The first caller runs the fetch on its own thread.
void ffmpeg_fetch_joined(const MediaEnv& env, FfmpegState& state, const FetchProgress& progress,
                         std::function<void(base::Result<std::string>)> done);

}  // namespace qn::media
