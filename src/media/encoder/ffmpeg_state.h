#pragma once
// The encoder tool's one shared state: where the tool was found, the path the
// user set, and the registry of running encoder jobs with their cancel flags.
// Each of the three sits behind its own lock, held only for one copy or one
// map operation, never while a child process runs.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"

namespace qn::media {

inline constexpr std::string_view graph_script_option_old = "-filter_complex_script";
inline constexpr std::string_view graph_script_option_new = "-/filter_complex";

// The resolved tool, handed out as a copy.
struct FfmpegTools {
    std::filesystem::path ffmpeg;
    std::filesystem::path ffprobe;
    std::string version;  // ffmpeg's first "-version" line, trimmed; may be empty
    std::string origin;   // "settings", "download", "resources", "app" or "path"
    // The option that hands this build a filter graph in a file.
    std::string graph_script_option{graph_script_option_old};
};

// A job's cancel flag: shared by the registry, the runs of the job and anyone
// who cancels it. Set once, never cleared; a child started with its token is
// killed the moment it is set.
using CancelFlag = std::stop_source;

class FfmpegState {
public:
    std::optional<FfmpegTools> tools() const;
    // Replaces whatever another search stored meanwhile.
    void store_tools(FfmpegTools tools);
    void clear_tools();
    // The cached record's option, or the older option while nothing is cached.
    std::string graph_script_option() const;

    std::optional<std::string> user_path() const;
    void set_user_path(std::optional<std::string> path);

    // One search for the tool at a time: the first caller runs `search`
    // (outside every lock); a caller that comes while it runs waits, within
    // `wait_limit`, for that search's outcome instead of starting programs of
    // its own. None when the wait ran out.
    using Search = std::function<base::Result<FfmpegTools>()>;
    std::optional<base::Result<FfmpegTools>> search_once(const Search& search, std::chrono::milliseconds wait_limit);

    // The registry. Registering an id that is registered already shares its
    // flag; the entry goes when its last holder unregisters.
    CancelFlag register_job(const std::string& job);
    void unregister_job(const std::string& job);
    // False when the id is not registered.
    bool cancel_job(const std::string& job);
    // Sets every registered flag; answers how many there were.
    std::size_t cancel_all_jobs();
    bool has_jobs() const;

private:
    struct Entry {
        CancelFlag flag;
        std::size_t holders = 0;
    };

    mutable std::mutex tools_mutex_;
    std::optional<FfmpegTools> tools_;
    mutable std::mutex user_path_mutex_;
    std::optional<std::string> user_path_;
    mutable std::mutex jobs_mutex_;
    std::map<std::string, Entry, std::less<>> jobs_;
    std::mutex search_mutex_;
    std::condition_variable search_done_;
    bool searching_ = false;
    std::uint64_t searches_ = 0;
    std::optional<base::Result<FfmpegTools>> last_search_;
};

CancelFlag register_ffmpeg_job(FfmpegState& state, const std::string& job);
void unregister_ffmpeg_job(FfmpegState& state, const std::string& job);
// The next use of the tool searches again.
void forget_ffmpeg_tools(FfmpegState& state);

// Holds a job id in the registry for a caller's whole work (two passes, a
// series of runs), so that a cancel between two runs is not lost.
class FfmpegJobHold {
public:
    FfmpegJobHold(FfmpegState& state, std::string job);
    ~FfmpegJobHold();
    FfmpegJobHold(const FfmpegJobHold&) = delete;
    FfmpegJobHold& operator=(const FfmpegJobHold&) = delete;
    bool cancelled() const { return flag_.stop_requested(); }
    std::stop_token token() const { return flag_.get_token(); }

private:
    FfmpegState& state_;
    std::string job_;
    CancelFlag flag_;
};

// `ffmpeg_set_path` {path: text or null}: main thread.
struct FfmpegSetPathArgs {
    std::optional<std::string> path;
    static constexpr auto fields = std::tuple{base::field("path", &FfmpegSetPathArgs::path)};
};
void ffmpeg_set_path(FfmpegState& state, const FfmpegSetPathArgs& args);

}  // namespace qn::media
