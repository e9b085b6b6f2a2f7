/*
 * Brings asset files into staging folders, moves staged files to their lasting place and clears
 * "tmp" of what is no longer named. copy_snapshot_tree walks a JSON value, copies what its path
 * strings point to below an export folder and rewrites those strings to the copies. move_to_sent
 * takes a job's files out of "tmp" and builds the sent record. The clearing functions compare
 * paths as key components, act strictly inside "tmp" and spare what they find still named by the
 * registry or by queued jobs.
 */
#include "fb/staging.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/file_name.h"
#include "base/file_read.h"
#include "base/path_parts.h"
#include "base/path_text.h"
#include "fb/outgoing_version.h"
#include "fb/path_rules.h"
#include "fb/store/journal.h"
#include "fb/store/store_files.h"
#include "files/copyjob.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace fs = std::filesystem;
namespace file_io = base::file_io;
namespace file_read = base::file_read;
using file_read::FileKind;

namespace {

// Process-wide switch that makes copy_asset_file skip the hard link and take its copying branch.
std::atomic<bool> g_force_copies{false};

std::unexpected<base::Error> os_fail(int err) { return std::unexpected(base::os_error(err)); }
std::unexpected<base::Error> refuse() { return base::fail(std::string(kBadRequest)); }

// Errors by which the file system only says it cannot link these two.
bool cannot_link(int err) { return err == EXDEV || err == EPERM || err == EMLINK || err == EOPNOTSUPP; }

// The parts of a path as written: "." and ".." kept, so that the remainder
// below the export folder can be judged before anything is resolved.
base::PathParts written_parts(const fs::path& path) {
    base::PathParts parts;
    if (path.has_root_directory()) parts.push_back(path.root_directory().string());
    for (const auto& piece : path.relative_path()) {
        // A trailing slash yields an empty last piece, which is dropped: "/a/b/" gives "/", "a",
        // "b".
        if (!piece.empty()) parts.push_back(piece.native());
    }
    return parts;
}

bool names_drive(std::string_view part) {
    // A part shorter than two characters becomes a zero character, which is no letter, so part[1]
    // is read only when it exists.
    const char c = part.size() >= 2 ? part[0] : '\0';
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && part[1] == ':';
}

bool hostile_part(std::string_view part) { return part == "." || part == ".." || names_drive(part); }

// `src` when it is no link; its target when that stays inside `base`.
base::Result<fs::path> followed_inside(const fs::path& src, const fs::path& base) {
    const auto seen = file_read::link_info(src);
    // An absent source is told apart as a missing asset; other errors keep their system code.
    if (!seen) return seen.error() == ENOENT ? base::fail(std::string(kAssetMissing)) : os_fail(seen.error());
    if (seen->kind != FileKind::link) return src;
    std::error_code ec;
    fs::path real = fs::canonical(src, ec);
    // A link that cannot be resolved, such as one whose target is gone, counts as a missing asset.
    if (ec) return base::fail(std::string(kAssetMissing));
    // Without this test a link inside the export folder could pull in files from anywhere on the
    // disk.
    if (!base::parts_within(path_key_components(base), path_key_components(real))) return refuse();
    return real;
}

base::Result<void> make_folders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return os_fail(ec.value());
    return {};
}

// The folders being copied, outermost first, in their normal form.
using Chain = std::vector<base::PathParts>;

base::Result<void> copy_folder(const fs::path& src, const fs::path& dst, const fs::path& base, Chain& chain);

base::Result<void> copy_entry(const fs::path& src, const fs::path& dst, const fs::path& base, Chain& chain) {
    auto real = followed_inside(src, base);
    if (!real) return std::unexpected(real.error());
    const auto kind = file_read::path_kind(*real);
    if (kind == FileKind::directory) {
        // A link back to a folder being copied, or one above it, would copy for ever.
        const auto key = path_key_components(*real);
        for (const auto& entered : chain) {
            // The link is left out and the copy goes on as a success. While /e/a/b is being
            // copied, a link to /e/a or to /e/a/b is skipped, but one to /e/c is followed.
            if (base::parts_within(key, entered)) return {};
        }
        return copy_folder(*real, dst, base, chain);
    }
    if (kind == FileKind::regular) return copy_asset_file(*real, dst);
    // Neither a folder nor a regular file, for example a pipe or a socket.
    return base::fail(std::string(kAssetMissing));
}

base::Result<void> copy_folder(const fs::path& src, const fs::path& dst, const fs::path& base, Chain& chain) {
    if (auto made = make_folders(dst); !made) return made;
    auto reader = file_io::DirReader::open(src);
    if (!reader) return os_fail(reader.error());
    // All names are gathered and the reader closed before descending, so nested folders do not
    // each hold a directory open. It also keeps entries created during the copy out of the loop.
    std::vector<std::string> names;
    while (auto entry = reader->next()) names.push_back(std::move(entry->name));
    reader->close();
    // Must happen before the entries are copied, since copy_entry looks here for loops. An early
    // return skips the pop, which does no harm because the failure ends the whole copy.
    chain.push_back(path_key_components(src));
    for (const auto& name : names) {
        if (auto done = copy_entry(src / name, dst / name, base, chain); !done) return done;
    }
    chain.pop_back();
    return {};
}

// Holds references to the caller's paths and set, so it must not outlive the call that made it.
// base_forms lists the spellings of the export folder that a string may start with.
struct Walk {
    const fs::path& base;
    const fs::path& dest;
    std::set<std::string>& copied;
    std::vector<base::PathParts> base_forms;

    // The remainder of `text` below the export folder; none when it names
    // no place below it.
    std::optional<base::PathParts> remainder(const std::string& text) const {
        // A zero character cannot be part of a file path, so such text is treated as ordinary text
        // and left as it is.
        if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
        const fs::path path(text);
        if (!path.is_absolute()) return std::nullopt;
        const base::PathParts parts = written_parts(path);
        for (const auto& form : base_forms) {
            // With the base /e, the text "/e/img/a.png" leaves "img" and "a.png". The base itself
            // is not below itself, so a remainder has at least one part.
            if (base::parts_below(form, parts)) return base::PathParts(parts.begin() + form.size(), parts.end());
        }
        return std::nullopt;
    }

    base::Result<void> string(base::json::Value& value) {
        const auto rest = remainder(value.get_ref<const std::string&>());
        if (!rest) return {};
        // Every part is judged before anything is copied. "/e/../x" does lie below /e as written,
        // but its remainder starts with ".." and the whole walk is refused.
        for (const auto& part : *rest) {
            if (hostile_part(part)) return refuse();
        }
        // The topmost entry is copied whole, so files beside the named one come along. After
        // "/e/img/a.png" has brought in "img", "/e/img/b.png" is only rewritten.
        const std::string& top = rest->front();
        if (!copied.contains(top)) {
            if (auto made = make_folders(dest); !made) return made;
            Chain chain;
            if (auto done = copy_entry(base / top, dest / top, base, chain); !done) return done;
            // Recorded after the copy succeeded, so a failed entry is not taken for present.
            copied.insert(top);
        }
        fs::path target = dest;
        for (const auto& part : *rest) target /= part;
        // The string now names the copy: with the destination /t, "/e/img/a.png" becomes
        // "/t/img/a.png".
        value = base::path_text(target);
        return {};
    }

    // Goes through arrays and the values of objects; object keys are not examined. It stops at the
    // first failure, when earlier strings may already be rewritten, so a failed value should not
    // be used further.
    base::Result<void> walk(base::json::Value& value) {
        if (value.is_string()) return string(value);
        if (value.is_array() || value.is_object()) {
            for (auto& member : value) {
                if (auto done = walk(member); !done) return done;
            }
        }
        return {};
    }
};

// A missing preparation, a snapshot that is no object and an "assets" member that is no string all
// answer none.
std::optional<std::string> snapshot_assets(const std::optional<Prep>& prep) {
    if (!prep || !prep->snapshot.is_object()) return std::nullopt;
    const auto found = prep->snapshot.find("assets");
    if (found == prep->snapshot.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

void remove_file_quietly(const fs::path& path) { (void)file_io::unlink_file(path); }

void remove_tree_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Strictly inside tmp: never tmp itself, never past it.
bool inside_tmp(const fs::path& path, const base::PathParts& tmp) {
    return base::parts_below(tmp, path_key_components(path));
}

}  // namespace

void StagingFolder::drop() {
    if (path_.empty()) return;
    remove_tree_quietly(path_);
    // The emptied path makes a second drop() do nothing.
    path_.clear();
}

fs::path review_tmp_dir(const fs::path& store) { return store / kStoreTmpName; }

fs::path review_tmp_path(const fs::path& store, std::string_view name) {
    return review_tmp_dir(store) / (safe_file_name(name) + ".mp4");
}

void force_asset_copies(bool on) { g_force_copies.store(on); }

// The result may be a hard link, which shares its contents with the source: writing into either in
// place changes both.
base::Result<void> copy_asset_file(const fs::path& src, const fs::path& dst) {
    // A hard link cannot be made over an existing name, so an earlier file at the destination has
    // to go first.
    remove_file_quietly(dst);
    if (!g_force_copies.load()) {
        const int err = file_io::hard_link(src, dst);
        if (err == 0) return {};
        // Only errors that speak against linking lead on to a real copy; others, such as a missing
        // source, are returned at once.
        if (!cannot_link(err)) return os_fail(err);
    }
    auto copied = files::copy_file_job(src, dst);
    if (!copied) return std::unexpected(std::move(copied.error()));
    return {};
}

// `base` is the boundary for links and may lie above `src`; a link that leads out of it is
// refused.
base::Result<void> copy_asset_folder(const fs::path& src, const fs::path& dst, const fs::path& base) {
    Chain chain;
    return copy_folder(src, dst, base, chain);
}

base::Result<void> copy_snapshot_tree(base::json::Value& value, const fs::path& base, const fs::path& dest,
                                      std::set<std::string>& copied) {
    // Starts with the base as written; its key form is added when it differs, so that strings in
    // either spelling are recognised. `copied` belongs to the caller and carries over what earlier
    // calls with the same set have brought in.
    Walk walk{base, dest, copied, {base::lexical_parts(base)}};
    if (auto real = path_key_components(base); real != walk.base_forms.front()) walk.base_forms.push_back(std::move(real));
    return walk.walk(value);
}

std::set<std::string> assets_in_use(const fs::path& store) {
    auto registry = load_registry(store);
    if (!registry) return {};
    return assets_in_use(*registry);
}

void clear_job_staging(const fs::path& store, const UpJob& job) {
    const fs::path tmp = review_tmp_dir(store);
    const auto tmp_key = path_key_components(tmp);
    std::vector<fs::path> paths;
    for (const auto& file : job.files) paths.emplace_back(file.path);
    if (job.prep) paths.emplace_back(job.prep->out);
    for (const auto& path : paths) {
        // A job may name files that lie elsewhere on the disk; those are not touched.
        if (path.empty() || !inside_tmp(path, tmp_key)) continue;
        remove_file_quietly(path);
        const fs::path parent = path.parent_path();
        if (inside_tmp(parent, tmp_key)) {
            std::error_code ec;
            // fs::remove deletes a directory only when it is empty, so a folder that still holds
            // another file stays. The test above keeps "tmp" itself from being removed once it is
            // empty.
            if (file_read::path_kind(parent) == FileKind::directory) fs::remove(parent, ec);
        }
    }
    const auto assets = snapshot_assets(job.prep);
    if (!assets || !inside_tmp(*assets, tmp_key)) return;
    const auto assets_key = path_key_components(*assets);
    // A sent record can be uploaded again from its preparation, which needs this folder, so a
    // folder the registry names is kept.
    for (const auto& held : assets_in_use(store)) {
        if (path_key_components(held) == assets_key) return;
    }
    remove_tree_quietly(*assets);
}

fs::path free_name_in(const fs::path& folder, const std::string& name) {
    // Looks at the name itself without following it, so a link whose target is gone still counts
    // as taken.
    auto taken = [](const fs::path& path) { return file_read::link_info(path).has_value(); };
    fs::path target = folder / name;
    if (!taken(target)) return target;
    const std::string_view stem = base::file_name::stem_of(name);
    const auto ext = base::file_name::extension_of(name);
    // Numbering starts at 2: with "a.png" taken the next tries are "a (2).png" and "a (3).png".
    // The answer holds only for the moment of the look, so a caller must be ready to find the name
    // taken.
    for (std::uint64_t k = 2;; ++k) {
        std::string numbered = std::string(stem) + " (" + std::to_string(k) + ")";
        if (ext) numbered += "." + std::string(*ext);
        target = folder / numbered;
        if (!taken(target)) return target;
    }
}

namespace {

// The staged file at a free name of `folder`; the path it ended at, or none.
std::optional<fs::path> move_into(const fs::path& staged, const fs::path& folder, const std::string& name) {
    for (;;) {
        const fs::path target = free_name_in(folder, name);
        // Refuses instead of replacing, which closes the gap between finding the free name and
        // using it.
        const int err = file_io::rename_no_replace(staged, target);
        if (err == 0) return target;
        if (err == EEXIST) continue;  // taken meanwhile: the next number
        // Any other error, such as a target on another volume, falls back to copying. The staged
        // file is removed only after the copy succeeded.
        if (!files::copy_file_job(staged, target)) return std::nullopt;
        remove_file_quietly(staged);
        return target;
    }
}

}  // namespace

std::optional<SentEntry> move_to_sent(const fs::path& store, const fs::path& files_dir, const UpJob& job) {
    auto entry = sent_entry_from_job(job, {});
    if (!entry) return std::nullopt;
    const auto tmp_key = path_key_components(review_tmp_dir(store));
    const fs::path sent =
        received_item_dir(files_dir, ItemKind::version, entry->thread_id, entry->n, entry->version_id) / "sent";
    for (const auto& file : job.files) {
        if (!inside_tmp(file.path, tmp_key)) {
            // A file outside "tmp" was not staged here, so it is recorded where it stands and not
            // moved.
            entry->files.push_back(reg_file_from(file, file.path));
            continue;
        }
        // Moved by a Finish that was cut short: the file already sits there.
        if (!file_read::link_info(file.path)) {
            const fs::path earlier = sent / file.name;
            std::error_code ec;
            // The same name and size are taken as proof of the earlier move. The error code is
            // tested last, so a size that could not be read does not count as a match.
            if (fs::is_regular_file(earlier, ec) && fs::file_size(earlier, ec) == file.size && !ec) {
                entry->files.push_back(reg_file_from(file, base::path_text(earlier)));
            }
            // A file found in neither place is left out of the record, and the others still go
            // through.
            continue;
        }
        if (!make_folders(sent)) continue;
        const auto moved = move_into(file.path, sent, file.name);
        // When the move fails the file stays in "tmp" and is missing from the record; the loop
        // goes on with the next.
        if (moved) entry->files.push_back(reg_file_from(file, base::path_text(*moved)));
    }
    return entry;
}

// `assets` lists candidates, not orders: each is dropped from the disk only if it lies inside
// "tmp" and neither the registry nor a queued job names the same folder. Both are passed in, so
// they should reflect the state after the release.
void remove_released_assets(const fs::path& store, const std::vector<std::string>& assets, const Journal& journal,
                            const Registry& registry) {
    const auto tmp_key = path_key_components(review_tmp_dir(store));
    std::vector<base::PathParts> used;
    for (const auto& held : assets_in_use(registry)) used.push_back(path_key_components(held));
    for (const auto& job : journal.ups) {
        if (auto named = snapshot_assets(job.prep)) used.push_back(path_key_components(*named));
    }
    for (const std::string& folder : assets) {
        if (folder.empty() || !inside_tmp(folder, tmp_key)) continue;
        const auto key = path_key_components(folder);
        if (std::find(used.begin(), used.end(), key) == used.end()) remove_tree_quietly(folder);
    }
}

std::size_t sweep_review_tmp(const fs::path& store, std::int64_t now_secs) {
    auto journal = load_journal(store);
    auto registry = load_registry(store);
    // Without both lists it cannot be told what is still needed, so nothing is removed.
    if (!journal || !registry) return 0;
    std::vector<base::PathParts> kept;
    auto keep = [&kept](const std::string& path) {
        if (!path.empty()) kept.push_back(path_key_components(path));
    };
    for (const auto& held : assets_in_use(*registry)) keep(held);
    for (const auto& job : journal->ups) {
        // Outputs and files of queued jobs are kept however old they are, since a job can wait
        // longer than the sweep age.
        for (const auto& file : job.files) keep(file.path);
        if (job.prep) keep(job.prep->out);
        if (auto assets = snapshot_assets(job.prep)) keep(*assets);
    }
    const fs::path tmp = review_tmp_dir(store);
    const auto tmp_key = path_key_components(tmp);
    auto reader = file_io::DirReader::open(tmp);
    if (!reader) return 0;
    // The listing is finished before the first removal, so the directory does not change while it
    // is being read.
    std::vector<file_io::DirEntry> entries;
    while (auto entry = reader->next()) entries.push_back(std::move(*entry));
    reader->close();
    // Converted to nanoseconds to match the entries' modification times. An entry exactly at the
    // cutoff is kept.
    const std::int64_t cutoff_ns = (now_secs - kTmpSweepAgeSecs) * 1'000'000'000;
    std::size_t removed = 0;
    for (const auto& entry : entries) {
        // An entry without file details has no known age and is left alone.
        if (!entry.described || entry.info.mtime_ns >= cutoff_ns) continue;
        const fs::path path = tmp / entry.name;
        const auto key = path_key_components(path);
        // The key form may place an entry outside "tmp"; such an entry is not removed.
        if (!base::parts_below(tmp_key, key)) continue;
        bool needed = false;
        // An entry is needed when it is a kept path or contains one: tmp/ans-1 stays while a job
        // names tmp/ans-1/a.txt.
        for (const auto& one : kept) needed = needed || base::parts_within(key, one);
        if (needed) continue;
        std::error_code ec;
        if (entry.info.kind == FileKind::directory) {
            fs::remove_all(path, ec);
        } else {
            // Removes the entry itself; for a symbolic link that is the link and not its target.
            fs::remove(path, ec);
        }
        // Counts top-level entries that went without an error, so a folder counts as one whatever
        // it held.
        if (!ec) ++removed;
    }
    if (removed > 0) support::actionlog_append("review", "cmd", "fb.tmp.sweep", "n=" + std::to_string(removed));
    return removed;
}

std::size_t sweep_review_tmp(const fs::path& store) { return sweep_review_tmp(store, store_now_secs()); }

}  // namespace qn::fb
