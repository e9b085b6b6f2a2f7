#pragma once
// The review store's staging folder "tmp": the video a preparation renders,
// the private copies of a montage snapshot's media, the move of sent files
// into their version's "sent" folder, and the clearing of what a finished or
// dropped job staged. None of these take the store lock; the callers change
// journal.json and registry.json under it themselves.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "fb/store/records.h"
#include "fb/store/registry.h"

namespace qn::fb {

// A snapshot text that would reach outside the export folder.
inline constexpr std::string_view kBadRequest = "bad_request";
// A snapshot path whose entry is neither a folder nor a regular file.
inline constexpr std::string_view kAssetMissing = "asset";
// Entries of "tmp" younger than this survive the start-up sweep.
inline constexpr std::int64_t kTmpSweepAgeSecs = 24 * 60 * 60;

// <store>/tmp.
std::filesystem::path review_tmp_dir(const std::filesystem::path& store);
// <store>/tmp/<safe_file_name(name)>.mp4; creates nothing. Callers pass the job id.
std::filesystem::path review_tmp_path(const std::filesystem::path& store, std::string_view name);

// A folder staged in "tmp" for one piece of work: removed with everything in
// it when the guard goes, unless the work that names it was kept.
class StagingFolder {
public:
    StagingFolder() = default;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder() { drop(); }

    void set(std::filesystem::path path) { path_ = std::move(path); }
    const std::filesystem::path& path() const { return path_; }
    void keep() { path_.clear(); }
    // Removes it now; a failed removal is ignored.
    void drop();

private:
    std::filesystem::path path_;
};

// Tests force the copy where a hard link would do.
void force_asset_copies(bool on);

// A private copy of the regular file `src` at `dst` (replaced): a hard link,
// or a full copy where the file system cannot link. Exports replace their
// outputs by rename, so a link keeps the bytes it was staged with.
base::Result<void> copy_asset_file(const std::filesystem::path& src, const std::filesystem::path& dst);
// The folder `src` with everything below it at `dst`. A link met on the way
// is followed only while it stays inside `base` ("bad_request" otherwise).
base::Result<void> copy_asset_folder(const std::filesystem::path& src, const std::filesystem::path& dst,
                                     const std::filesystem::path& base);

// Walks `value` (objects in key order, arrays in order) and points every
// string that names a path below `base` at the same place below `dest`,
// copying each top-level entry of `base` once (`copied` holds their names).
// Refused with "bad_request": a remainder with ".", ".." or a drive part, and
// an entry that is a link out of `base`. "asset" for an entry that is not
// there; the system's text for a failed copy. The first error ends the walk;
// what was copied stays for the caller to remove.
base::Result<void> copy_snapshot_tree(base::json::Value& value, const std::filesystem::path& base,
                                      const std::filesystem::path& dest, std::set<std::string>& copied);

// The asset folders the store's sent versions still refer to (an unreadable
// registry refers to none).
std::set<std::string> assets_in_use(const std::filesystem::path& store);

// Deletes what `job` staged in "tmp": its files and preparation output lying
// inside "tmp", the sub-folders of "tmp" that leaves empty, and its asset
// folder unless a sent version still refers to it. Never "tmp" itself, never
// anything outside it. Errors are ignored.
void clear_job_staging(const std::filesystem::path& store, const UpJob& job);

// Removes the released snapshots' asset folders that lie strictly inside
// "tmp", unless a queued job or a still-held sent version names the same
// folder (`registry` is what stays held). Errors are ignored.
void remove_released_assets(const std::filesystem::path& store, const std::vector<std::string>& assets,
                            const Journal& journal, const Registry& registry);

// "<stem> (k).<ext>" for the first k from 2 that `folder` has no entry of
// (the name itself when free).
std::filesystem::path free_name_in(const std::filesystem::path& folder, const std::string& name);

// After a version's commit: its files staged in "tmp" moved to
// <files>/<thread>/v<n>/sent, the others recorded where they are; a file
// that can be neither moved nor copied is left out. None for an answer or a
// version without its version and thread ids (nothing moved then).
std::optional<SentEntry> move_to_sent(const std::filesystem::path& store, const std::filesystem::path& files_dir,
                                      const UpJob& job);

// The start-up sweep, with the store lock held: deletes the entries of "tmp"
// changed more than 24 h before `now_secs` that no journal job or sent version
// refers to, nor holds something referred to. Nothing when the journal or the
// registry cannot be read. Logs "fb.tmp.sweep n=<count>" when it deleted any.
std::size_t sweep_review_tmp(const std::filesystem::path& store, std::int64_t now_secs);
// The same at the current time.
std::size_t sweep_review_tmp(const std::filesystem::path& store);

}  // namespace qn::fb
