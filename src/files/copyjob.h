#pragma once
// Copies of one file that never leave a partial destination: the bytes go to
// "<destination>.qnpart" beside it, are checked against the source's length
// and synced, and only then renamed into place (then the folder is synced).
// With a job id the copy can be cancelled by `copy_cancel`; with a job id
// and an emitter it reports "file-copy" events too.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"

namespace qn::files {

inline constexpr std::string_view kFileCopyEvent = "file-copy";
inline constexpr std::string_view kPartSuffix = ".qnpart";
inline constexpr std::string_view kCancelledText = "cancelled";

// Sends one event to the page: its name and the JSON text of its payload
// (platform::emit_to_page in the program).
using Emitter = std::function<void(const std::string& name, const std::string& payload_json)>;

// The payload of "file-copy".
struct FileCopyProgress {
    std::string job;
    std::uint64_t done = 0;   // bytes written to the partial file so far
    std::uint64_t total = 0;  // the source's length, read once before the copy
    static constexpr auto fields = std::tuple{base::field("job", &FileCopyProgress::job),
                                              base::field("done", &FileCopyProgress::done),
                                              base::field("total", &FileCopyProgress::total)};
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Job id -> cancellation flag. A flag only ever goes from false to true; an
// entry lives from the first copy or cancel of its id to the end of a copy
// with that id, so a cancel that comes first still stops the copy.
class CopyJobRegistry {
public:
    // The flag of `job`, made (false) when there is none yet.
    CancelFlag flag(const std::string& job);
    void remove(const std::string& job);

private:
    std::mutex mutex_;
    std::map<std::string, CancelFlag> flags_;
};

// The process-wide registry that `copy_cancel` reaches.
CopyJobRegistry& copy_job_registry();
CancelFlag copy_job_cancel_flag(const std::string& job);

// Sends the event `event` with {job, done, total} when both an emitter and
// a job id are given; failures to emit are dropped.
void emit_job_progress(const Emitter& emit, std::string_view event, const std::optional<std::string>& job,
                       std::uint64_t done, std::uint64_t total);

// The same for "file-copy".
void emit_file_copy(const Emitter& emit, const std::optional<std::string>& job, std::uint64_t total,
                    std::uint64_t done);

// "копия неполная: {written} из {total} байт — …": a copy or an upload that
// came out another length than expected.
std::string copy_incomplete_text(std::uint64_t written, std::uint64_t total);

// Puts the complete partial file in its place: 0 or the errno. A caller that
// must not replace anything renames without replacing and moves on to
// another free name itself.
using CopyFinish = std::function<int(const std::filesystem::path& part)>;

// Where the copy reads the time for its event gap; the steady clock when empty.
using CopyClock = std::function<std::chrono::steady_clock::time_point()>;

// Copies `src` (links followed) to `dst`, whose folder must exist, replacing
// a file there only once the complete copy is on disk (or placing it by
// `finish`, which must keep to the folder of `dst`). Answers the bytes
// copied. Blocks on the calling thread.
// Events: {done 0} once both files are open, at most one more per 200 ms
// while data moves, and {done = total} after the length check. The gap runs
// from the moment an event is decided, before it is sent, so a slow
// listener does not hold back the next one.
// Errors: the system's text; "cancelled"; "копия неполная: {} из {} байт — на
// диске не хватило места или файл изменился во время копирования" when the
// count differs from the length read at the start. On every failure the
// partial file is removed and the destination is as it was.
base::Result<std::uint64_t> copy_file_job(const std::filesystem::path& src, const std::filesystem::path& dst,
                                          const std::optional<std::string>& job = std::nullopt,
                                          const Emitter& emit = {}, const CopyFinish& finish = {},
                                          const CopyClock& clock = {});

struct CopyCancelArgs {
    std::string job;
    static constexpr auto fields = std::tuple{base::field("job", &CopyCancelArgs::job)};
};

// `copy_cancel` — main thread. Sets the job's flag (made when the copy has
// not started yet) and answers null, also for an id no copy uses.
void copy_cancel(const CopyCancelArgs& args);

}  // namespace qn::files
