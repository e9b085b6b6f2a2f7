/*
 * Copies the main document, the parts it names and its save stamp between the storage root and a
 * mirror folder. Push and pull take the same path in opposite directions: read the document once,
 * copy the parts it names, replace the document, then carry over the stamp. Each step returns at
 * its first error, so a failure leaves the later files as they were. Pull also saves a differing
 * local document and updates the known fingerprint in the shared SyncState.
 */
#include "storage/mirror.h"

#include <system_error>

#include "base/file_io.h"
#include "base/path_arg.h"
#include "base/text.h"
#include "base/timefmt.h"
#include "storage/atomic.h"
#include "storage/split.h"
#include "storage/storage.h"
#include "storage/sync_meta.h"

namespace qn::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";

// Both directions read the document through here, so bytes that are not UTF-8 stop a push or pull
// before anything is written.
base::Result<std::string> read_text(const fs::path& path) {
    auto bytes = base::file_io::read_all(path);
    if (!bytes) return std::unexpected(base::os_error(bytes.error()));
    if (!base::text::is_valid_utf8(*bytes)) return base::fail(std::string(kNotUtf8Text));
    return std::move(*bytes);
}

base::Result<void> make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    return {};
}

// Keeps the local text before a pull replaces it: the two sides' clocks may
// disagree, and the local edits must not vanish without a trace.
base::Result<void> keep_local_copy(const StorageEnv& env, const fs::path& root, std::string_view incoming) {
    auto local = base::file_io::read_all(root / kMainDocumentName);
    // A missing or unreadable local document leaves nothing to keep and does not stop the pull.
    if (!local || *local == incoming) return {};
    const fs::path backups = root / "backups";
    if (auto made = make_folder(backups); !made) return made;
    // The "conflict-" prefix matters: clean_split_parts looks for it in this folder and spares the
    // parts such a copy names.
    return atomic_write(backups / ("conflict-" + base::timefmt::stamp_utc(env.now()) + ".json"), *local);
}

}  // namespace

base::Result<void> copy_split_parts(std::string_view index, const fs::path& from, const fs::path& to) {
    auto names = split_part_names(index);
    if (!names) return {};
    const fs::path target = to / kPartsFolderName;
    if (auto made = make_folder(target); !made) return made;
    for (const auto& name : *names) {
        // The name comes from the document's text and is about to become a path, so one with a
        // slash or ".." is skipped.
        if (!is_part_name(name)) continue;
        std::error_code ec;
        // A part's name carries a hash and the length of its text, so a file already under that
        // name is taken to hold the same text.
        if (fs::is_regular_file(target / name, ec)) continue;  // never read what is already there
        auto bytes = base::file_io::read_all(from / kPartsFolderName / name);
        if (!bytes) {
            return base::fail("часть " + name + " не читается: " + base::os_error(bytes.error()).message);
        }
        if (auto written = atomic_write(target / name, *bytes); !written) return written;
    }
    return {};
}

std::optional<std::string> get_mirror_saved_at(const MirrorFolderArgs& args) {
    if (base::holds_nul(args.folder)) return std::nullopt;
    return read_sync_meta(fs::path(args.folder));
}

base::Result<void> push_mirror(const StorageEnv& env, const MirrorFolderArgs& args) {
    if (auto clean = base::refuse_nul(args.folder); !clean) return clean;
    auto root_text = read_storage_root(env);
    if (!root_text) return base::fail(std::string(kNoRootText));
    const fs::path root(*root_text);
    const fs::path mirror(args.folder);
    auto text = read_text(root / kMainDocumentName);
    // The parts and the document are both taken from this one reading, so a save made meanwhile
    // cannot pair an index with another one's parts.
    if (!text) return std::unexpected(text.error());
    if (auto made = make_folder(mirror); !made) return made;
    if (auto parts = copy_split_parts(*text, root, mirror); !parts) return parts;
    if (auto written = atomic_write(mirror / kMainDocumentName, *text); !written) return written;
    // The mirror carries the time of the last local save, not of the push.
    return write_sync_meta(mirror, read_sync_meta(root));
}

base::Result<void> pull_mirror(const StorageEnv& env, SyncState& state, const MirrorFolderArgs& args) {
    if (auto clean = base::refuse_nul(args.folder); !clean) return clean;
    auto root_text = read_storage_root(env);
    if (!root_text) return base::fail(std::string(kNoRootText));
    const fs::path root(*root_text);
    const fs::path mirror(args.folder);
    auto text = read_text(mirror / kMainDocumentName);
    if (!text) return std::unexpected(text.error());
    // The root must hold the parts before its kestrix.json starts to name them.
    if (auto parts = copy_split_parts(*text, mirror, root); !parts) return parts;
    // Has to come before the overwrite below; if the copy cannot be written, the pull ends with
    // the local document untouched.
    if (auto kept = keep_local_copy(env, root, *text); !kept) return kept;
    if (auto written = atomic_write(root / kMainDocumentName, *text); !written) return written;
    // The pulled text is this program's own from now on: the next save keeps no copy of it.
    remember_disk_hash(state, *text);
    return write_sync_meta(root, read_sync_meta(mirror));
}

}  // namespace qn::storage
