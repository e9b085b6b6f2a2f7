#pragma once
// The offline queue as one snapshot for the interface (the journal's jobs,
// the received items, the threads of the user's works, the sent versions
// and whether each can be sent again, the extension asks, the storage held
// for sent versions), and the three commands that act on one queued job:
// drop, retry and download again. All answer on the main thread; none calls
// the service.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"

namespace qn::fb {

struct DirTotals {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool operator==(const DirTotals&) const = default;
};
// Every entry below `folder` that is no folder, with the sizes it has; an
// entry gone before it could be described and a folder that cannot be
// listed add nothing. Links are counted, never followed.
DirTotals walk_dir_files(const std::filesystem::path& folder);

// fb_queue: {queue, registry, sources, sent, asks, held}. Store files that
// cannot be read count as empty, so it always answers with a store.
FbResult<base::json::Value> queue_reply(const FbState* state);

// fb_job_drop: an upload job (its staging deleted once no step works on it
// any more, its render cancelled) or a message job leaves the journal;
// {ok: whether one did}, logged "fb.job.drop". Download jobs are never
// dropped. "disk:io" when the journal could not be read or saved.
FbResult<base::json::Value> job_drop(const FbState* state, std::string_view job);

// fb_job_retry: the upload or message job of that id, or the download job
// named "v:<id>" / "a:<id>", loses its stuck mark and last error (failures
// stay counted) and the engine is woken; {ok: whether one was there}.
// "disk:io" when the journal could not be read or saved.
FbResult<base::json::Value> job_retry(const FbState* state, std::string_view job);

// fb_redownload: a received item queued for download again; {queued:
// whether a job was added}. "not_found" when the registry has no such item,
// "expired" when the service has deleted it. `kind` "answer" names an
// answer, any other text a version.
FbResult<base::json::Value> redownload_reply(const FbState* state, std::string_view kind, std::int64_t id);

}  // namespace qn::fb
