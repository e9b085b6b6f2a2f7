/*
 * Collects a file in chunks and then puts it in its place. upload_begin reserves an id in the
 * process-wide registry and creates the temporary file, and upload_chunk appends to it in the
 * order of the calls. Each finishing function first takes the id out of the registry, so an upload
 * can be finished or aborted only once, and runs the rest inside `dropping`, which deletes the
 * temporary file on failure. Media files are named by their hash; files for a folder go through
 * finish_upload_into.
 */
#include "files/library/upload.h"

#include <cerrno>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/text.h"
#include "files/copyjob.h"
#include "files/file_index.h"
#include "files/media_library.h"
#include "files/path_args.h"
#include "files/path_lock.h"
#include "files/same_content.h"
#include "files/sanitize.h"
#include "storage/fingerprint.h"

namespace qn::files {

namespace fs = std::filesystem;
namespace file_io = base::file_io;
namespace file_read = base::file_read;

namespace {

// The integer division cuts the last two digits: 1,234,567 ns becomes 1,234,500. A clock set
// before 1970 gives 0.
std::uint64_t now_in_100ns_steps() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return ns <= 0 ? 0 : static_cast<std::uint64_t>(ns) / 100 * 100;
}

base::Error not_started() { return base::Error{std::string(kUploadNotStartedText)}; }

// Every failure after the take drops the temporary file with it.
template <class T>
base::Result<T> dropping(const fs::path& temp, base::Result<T> result) {
    // The finishing lambda has returned before this runs, so any lock it held is already released.
    // On success the file is left to whatever the lambda did with it.
    if (!result) file_io::remove_file(temp);
    return result;
}

// Without an expected size there is nothing to compare. A file that cannot be examined counts as 0
// bytes arrived.
base::Result<void> check_size(const fs::path& temp, const std::optional<std::uint64_t>& size) {
    if (!size) return {};
    auto info = file_read::path_info(temp);
    const std::uint64_t arrived = info ? info->size : 0;
    if (arrived != *size) return base::fail(copy_incomplete_text(arrived, *size));
    return {};
}

void note(const UploadPlacing& placing, const fs::path& path) {
    if (placing.note_change) placing.note_change(path);
}

base::Result<fs::path> checked_folder(const UploadPlacing& placing, std::string_view dir) {
    // The text must pass path_argument before the placing's own check sees it. The folder used
    // later is the one that check returns, not the text given.
    if (auto nul = path_argument(dir); !nul) return nul;
    if (!placing.folder) return base::fail("в эту папку файлы не кладём");
    return placing.folder(dir);
}

// Without a chooser the plain name comes back every time, so a taken name ends in EEXIST in
// place_without_replacing.
fs::path free_name(const UploadPlacing& placing, const fs::path& dir, std::string_view name) {
    return placing.free_name ? placing.free_name(dir, name) : dir / name;
}

// Renames the partial file of a copy to its place without replacing, on the
// same terms as the rename of move_or_copy_file.
int place_without_replacing(const fs::path& from, fs::path& target, const std::function<fs::path()>& next_free) {
    for (;;) {
        const int err = file_io::rename_no_replace(from, target);
        // Only a taken name is worth another round; success and all other errors go to the caller.
        if (err != EEXIST) return err;
        // Reports success although nothing was renamed: the file already at `target` stands for
        // this one.
        if (!next_free) {
            file_io::remove_file(from);
            return 0;
        }
        fs::path next = next_free();
        // The chooser offers the name that was just refused; trying it again could loop without
        // end.
        if (next == target) return EEXIST;
        // `target` is the caller's variable, so the caller learns the name finally used.
        target = std::move(next);
    }
}

}  // namespace

std::string UploadRegistry::reserve(std::uint32_t pid, const std::function<fs::path(const std::string&)>& path_of) {
    std::lock_guard lock(mutex_);
    // With pid 500 and time 1,234,500 the id is "1f4" and "12d644" joined; if that is taken, the
    // next step, 1,234,600, gives "1f412d6a8".
    for (std::uint64_t time = now_in_100ns_steps();; time += 100) {
        std::string id = fmt::format("{:x}{:x}", pid, time);
        if (uploads_.contains(id)) continue;
        // `path_of` runs while the mutex is held and must not call the registry, since std::mutex
        // cannot be locked twice by one thread.
        uploads_.emplace(id, path_of(id));
        return id;
    }
}

std::optional<fs::path> UploadRegistry::find(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = uploads_.find(id);
    if (it == uploads_.end()) return std::nullopt;
    return it->second;
}

// Lookup and removal share one lock, so of two calls with the same id only one gets the path.
std::optional<fs::path> UploadRegistry::take(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = uploads_.find(id);
    if (it == uploads_.end()) return std::nullopt;
    fs::path path = std::move(it->second);
    uploads_.erase(it);
    return path;
}

UploadRegistry& upload_registry() {
    static UploadRegistry* registry = new UploadRegistry;  // uploads may still end during exit
    return *registry;
}

base::Result<std::string> upload_begin(const storage::StorageEnv& env) {
    auto media = media_dir(env);
    if (!media) return std::unexpected(std::move(media.error()));
    if (!media->has_parent_path()) return base::fail(std::string(kNoStorageFolderText));
    // The uploads folder lies beside the media folder, so finishing into the library can usually
    // be a plain rename.
    const fs::path uploads = media->parent_path() / kUploadsFolder;
    std::error_code ec;
    fs::create_directories(uploads, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    // The id is reserved first, so two uploads begun at once never share a file.
    const std::string id = upload_registry().reserve(env.process_id(), [&](const std::string& fresh) {
        return uploads / (fresh + std::string(kUploadSuffix));
    });
    const fs::path path = uploads / (id + std::string(kUploadSuffix));
    auto made = file_read::create_no_follow(path, 0666);
    if (!made) {
        // Gives the id back, so that no entry remains for a file that was never made.
        upload_registry().take(id);
        return std::unexpected(base::os_error(made.error()));
    }
    return id;
}

// The registry's mutex is released before the write, so nothing here orders two chunks of one
// upload: the caller must wait for one before sending the next. A failed write keeps the id
// registered, and the upload still has to be aborted or finished.
base::Result<void> upload_chunk(const std::string& id, std::string_view bytes) {
    auto path = upload_registry().find(id);
    if (!path) return std::unexpected(not_started());
    auto file = file_io::open_append(*path);
    if (!file) return std::unexpected(base::os_error(file.error()));
    if (int err = file_io::write_all(*file, bytes); err != 0) return std::unexpected(base::os_error(err));
    return {};
}

base::Result<fs::path> take_upload(const std::string& id) {
    auto path = upload_registry().take(id);
    if (!path) return std::unexpected(not_started());
    return std::move(*path);
}

// An unknown or already taken id does nothing.
void upload_abort(const UploadIdArgs& args) {
    if (auto path = upload_registry().take(args.id)) file_io::remove_file(*path);
}

base::Result<fs::path> move_or_copy_file(const fs::path& src, const fs::path& dst,
                                         const std::function<fs::path()>& next_free) {
    fs::path target = dst;
    const int err = place_without_replacing(src, target, next_free);
    if (err == 0) return target;
    // Another file system (or a refused rename): the copy gets its name only
    // once it is complete, so a crash never leaves a short file in place.
    auto copied = copy_file_job(src, target, std::nullopt, {},
                                [&](const fs::path& part) { return place_without_replacing(part, target, next_free); });
    if (!copied) return std::unexpected(std::move(copied.error()));
    // Only now does the copy have its final name; a failure before this point leaves `src` for the
    // caller.
    file_io::remove_file(src);
    return target;
}

base::Result<fs::path> finish_upload_into(const UploadPlacing& placing, const fs::path& dir, const fs::path& temp,
                                          std::string_view name) {
    // Noted before they are made, so a placement at the same time that finds
    // them already there still takes them for the program's own.
    if (placing.made_folder) {
        // Climbs from `dir` to the nearest existing ancestor: for /a/b/c with only /a present it
        // reports /a/b/c, then /a/b. The has_relative_path test ends the climb at the root, whose
        // parent is itself.
        for (fs::path at = dir; at.has_relative_path() && !file_read::path_info(at); at = at.parent_path()) {
            placing.made_folder(at);
        }
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    const std::string clean = sanitize_file_name(name);
    const fs::path candidate = dir / clean;
    // Compared before a free name is sought, so sending the same file again does not add a
    // numbered duplicate.
    if (same_content(candidate, temp)) {
        file_io::remove_file(temp);
        return candidate;
    }
    // The chooser is passed on as well, because the name picked here can be taken before the
    // rename happens.
    return move_or_copy_file(temp, free_name(placing, dir, clean), [&] { return free_name(placing, dir, clean); });
}

base::Result<std::string> upload_finish_media(const storage::StorageEnv& env, const UploadFinishMediaArgs& args) {
    auto temp = take_upload(args.id);
    if (!temp) return std::unexpected(std::move(temp.error()));
    // The lambda is called on the spot, so each early return in it passes through `dropping`.
    return dropping<std::string>(*temp, [&]() -> base::Result<std::string> {
        auto media = media_dir(env);
        if (!media) return std::unexpected(std::move(media.error()));
        auto hash = storage::file_content_hash_hex(*temp);
        if (!hash) return std::unexpected(std::move(hash.error()));
        std::string name = media_file_name(*hash, media_extension(args.ext));
        const fs::path target = *media / name;
        // Covers the existence test and the placing. Of two uploads with the same bytes and
        // extension, the one that gets the lock second finds the file and drops its own.
        PathLock lock(target);
        if (file_read::path_info(target)) {
            file_io::remove_file(*temp);
            return name;
        }
        auto placed = move_or_copy_file(*temp, target);
        if (!placed) return std::unexpected(std::move(placed.error()));
        return name;
    }());
}

base::Result<std::string> upload_finish_into(const UploadPlacing& placing, const UploadFinishIntoArgs& args) {
    auto temp = take_upload(args.id);
    if (!temp) return std::unexpected(std::move(temp.error()));
    return dropping<std::string>(*temp, [&]() -> base::Result<std::string> {
        auto dir = checked_folder(placing, args.dir);
        if (!dir) return std::unexpected(std::move(dir.error()));
        // The folder is noted before anything is made in it; the file can be noted only after
        // placing, when its final name is known.
        note(placing, *dir);
        auto placed = finish_upload_into(placing, *dir, *temp, args.name);
        if (!placed) return std::unexpected(std::move(placed.error()));
        note(placing, *placed);
        // A path need not be valid UTF-8, but the answer has to be text.
        return base::text::to_valid_utf8(placed->string());
    }());
}

base::Result<PutResult> finish_upload_put(const UploadPlacing& placing, const UploadFinishPutArgs& args) {
    auto temp = take_upload(args.id);
    if (!temp) return std::unexpected(std::move(temp.error()));
    return dropping<PutResult>(*temp, [&]() -> base::Result<PutResult> {
        // Checked before any folder is resolved or made. If 1,000 bytes were announced and 900
        // arrived, the upload fails and its file is dropped, so it has to begin again.
        if (auto sized = check_size(*temp, args.size); !sized) return std::unexpected(std::move(sized.error()));
        auto dir = checked_folder(placing, args.dir);
        if (!dir) return std::unexpected(std::move(dir.error()));
        note(placing, *dir);
        // Asked before placing, because finish_upload_into moves or deletes the temporary file and
        // there would be nothing left to compare. The path is built as it is there. A different
        // file under that name gives false, so `created` is true for the one placed under a free
        // name.
        const bool existed = same_content(*dir / sanitize_file_name(args.name), *temp);
        auto placed = finish_upload_into(placing, *dir, *temp, args.name);
        if (!placed) return std::unexpected(std::move(placed.error()));
        note(placing, *placed);
        return PutResult{base::text::to_valid_utf8(placed->string()), !existed};
    }());
}

base::Result<AttachmentEntry> finish_upload_attachment(const storage::StorageEnv& env,
                                                       const UploadFinishAttachmentArgs& args) {
    auto temp = take_upload(args.id);
    if (!temp) return std::unexpected(std::move(temp.error()));
    return dropping<AttachmentEntry>(*temp, [&]() -> base::Result<AttachmentEntry> {
        if (auto sized = check_size(*temp, args.size); !sized) return std::unexpected(std::move(sized.error()));
        auto files = files_dir(env);
        if (!files) return std::unexpected(std::move(files.error()));
        // On success `dropping` does not touch the temporary file, so what becomes of it rests
        // with this call.
        return import_attachment_file(*files, args.object_id, args.name, *temp, true);
    }());
}

}  // namespace qn::files
