/*
 * Stores each content as a blob named by its hash and an extension, and shows it in an object's
 * folder as a hard link or a copy. File imports and in-memory saves both describe their content in
 * an Incoming and pass it to store_content, which does the rest. It holds the blob's lock
 * throughout, and under it reuses or places the blob, then reuses or makes the visible file, and
 * last records the key. The folder's lock and the refs file's lock are taken one after the other
 * inside that lock, so new code must not take them in the opposite order.
 */
#include "files/files.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <system_error>
#include <vector>

#include "base/file_io.h"
#include "base/file_name.h"
#include "base/file_read.h"
#include "files/copyjob.h"
#include "files/file_index.h"
#include "files/path_lock.h"
#include "files/sanitize.h"
#include "files/trash.h"
#include "storage/atomic.h"

namespace qn::files {

namespace {

namespace file_read = base::file_read;
namespace file_io = base::file_io;

// Link attempts 1 and 2 go back for a new free name on EEXIST; a third EEXIST falls through to the
// copy.
constexpr int kLinkAttempts = 3;

// What a store operation brings: the content's name and length, how to put
// it at a path (replacing what is there), and what to do with the source
// once the store holds the content anyway.
struct Incoming {
    storage::FileHash content;
    std::optional<file_read::FileInfo> source;  // the source file, when there is one
    // Called when the blob is absent or no longer holds its content. The closures refer to locals
    // of the function that built them, so an Incoming must not outlive that call.
    std::function<base::Result<void>(const fs::path& blob)> place;
    // Empty when the source is to be kept. It runs when the blob is reused; otherwise `place`
    // itself has to consume the source.
    std::function<void()> drop_source;
};

// Resolves symbolic links and dots, so two spellings of one path are equal. Two hard links to one
// inode are still different paths, and an error on either side gives false.
bool is_same_path(const fs::path& a, const fs::path& b) {
    std::error_code ea;
    std::error_code eb;
    const fs::path left = fs::weakly_canonical(a, ea);
    const fs::path right = fs::weakly_canonical(b, eb);
    return !ea && !eb && left == right;
}

// Whether the blob at `path` still holds the content its name promises.
bool blob_holds(const fs::path& path, const Incoming& incoming) {
    auto info = file_read::path_info(path);
    if (!info || info->kind != file_read::FileKind::regular || info->size != incoming.content.size) return false;
    // The source was hashed to get this content, so when the blob is that very file a second read
    // is not needed.
    if (incoming.source && incoming.source->same_file(*info)) return true;
    return holds_content(path, incoming.content);
}

// The keys of the object naming `blob` whose files exist, smallest first.
std::vector<std::string> lookup_candidates(const AttachmentRefs& refs, const fs::path& folder,
                                           std::string_view object_id, std::string_view blob) {
    // An empty display name gives the common start of the object's keys. For the id "a1" it is
    // "a1::", so "a1::x.pdf" yields "x.pdf", while "a10::x.pdf" does not match.
    const std::string prefix = refs_key(object_id, "");
    std::vector<std::string> out;
    for (auto it = refs.lower_bound(prefix); it != refs.end() && it->first.starts_with(prefix); ++it) {
        const std::string name = it->first.substr(prefix.size());
        // A key can outlive its file, for instance after the user deletes it in the folder, so
        // existence is checked for each match.
        if (it->second == blob && file_read::path_info(folder / name)) out.push_back(name);
    }
    return out;  // the map's order is byte order
}

// The read has to happen under the lock as well: two stores that both read the old map would each
// write it back without the other's key.
base::Result<void> set_ref(const fs::path& files, const std::string& key, const std::string& blob) {
    PathLock lock(attachments_refs_path(files));
    AttachmentRefs refs = attachments_refs_read(files);
    refs[key] = blob;
    return attachments_refs_write(files, refs);
}

// Steps shared by imports and saves, from the blob to the answer.
base::Result<AttachmentEntry> store_content(const fs::path& files, const fs::path& folder, std::string_view object_id,
                                            const std::string& clean, std::uint64_t size, const Incoming& incoming) {
    std::error_code ec;
    fs::create_directories(attachments_dir(files), ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    // The extension is part of the blob's name: the same bytes imported as a.txt and as b.md give
    // two blobs, with equal hex and different endings.
    const std::string blob = incoming.content.hex + "." + blob_extension(clean);
    const fs::path blob_path = attachments_dir(files) / blob;
    // Two stores of one new content would share one partial file.
    PathLock lock(blob_path);
    if (blob_holds(blob_path, incoming)) {
        if (incoming.drop_source) incoming.drop_source();
    } else if (auto placed = incoming.place(blob_path); !placed) {
        return std::unexpected(std::move(placed.error()));
    }
    // After an edited blob was replaced, older visible files still link to the old inode. They
    // fail the content check here, so the object gets a fresh file under another name instead of
    // the edited one.
    std::optional<std::string> name = attachment_showing(files, folder, object_id, blob, blob_path, incoming.content);
    if (!name) {
        auto made = link_or_copy_into(blob_path, folder, clean);
        if (!made) return std::unexpected(std::move(made.error()));
        name = std::move(*made);
    }
    // The key comes last, so a failure before this point leaves no key for a file that was never
    // made. The blob's lock is still held, which keeps a caller of trash_attachment from moving
    // the blob before its key exists.
    if (auto written = set_ref(files, refs_key(object_id, *name), blob); !written) {
        return std::unexpected(std::move(written.error()));
    }
    return AttachmentEntry{*name, size, blob};
}

base::Result<file_read::FileInfo> regular_source(const fs::path& source) {
    auto info = file_read::path_info(source);
    if (!info) return std::unexpected(base::os_error(info.error()));
    // Reading a pipe or a device could wait for ever.
    if (info->kind == file_read::FileKind::directory) return std::unexpected(base::os_error(EISDIR));
    if (info->kind != file_read::FileKind::regular) return std::unexpected(base::os_error(EINVAL));
    return *info;
}

}  // namespace

fs::path attachments_dir(const fs::path& files) { return files / kAttachmentsFolder; }

fs::path attachments_refs_path(const fs::path& files) { return attachments_dir(files) / kRefsFile; }

std::string refs_key(std::string_view object_id, std::string_view display_name) {
    std::string key(object_id);
    key += "::";
    key += display_name;
    return key;
}

AttachmentRefs attachments_refs_read(const fs::path& files) { return read_string_map(attachments_refs_path(files)); }

// Takes no lock itself; a caller that reads, changes and writes the map must hold the refs file's
// PathLock around all three, as set_ref does.
base::Result<void> attachments_refs_write(const fs::path& files, const AttachmentRefs& refs) {
    return write_string_map(attachments_refs_path(files), refs);
}

base::Result<std::string> validate_attachment_name(std::string_view name) {
    // Two adjacent dots are refused even inside a name: "a..b" fails, "a.b" passes.
    if (name.empty() || name.find_first_of("/\\") != std::string_view::npos || name.find("..") != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return base::fail(std::string(kBadNameText));
    }
    return std::string(name);
}

std::string blob_extension(std::string_view clean_name) {
    const auto extension = base::file_name::extension_of(clean_name);
    return extension ? std::string(*extension) : std::string("bin");
}

std::optional<std::string> object_refs_lookup(const fs::path& files, const fs::path& folder,
                                              std::string_view object_id, std::string_view blob) {
    // Checks that the file exists but not what it holds; attachment_showing is the variant that
    // compares content.
    auto candidates = lookup_candidates(attachments_refs_read(files), folder, object_id, blob);
    if (candidates.empty()) return std::nullopt;
    return std::move(candidates.front());
}

// The length is compared first, to spare hashing a file that cannot match. It is compared again
// with the hashed length because the file may change in between. A file that cannot be read counts
// as not holding the content.
bool holds_content(const fs::path& path, const storage::FileHash& expected) {
    auto info = file_read::path_info(path);
    if (!info || info->size != expected.size) return false;
    auto actual = storage::file_content_hash(path);
    return actual && actual->size == expected.size && actual->hex == expected.hex;
}

std::optional<std::string> attachment_showing(const fs::path& files, const fs::path& folder,
                                              std::string_view object_id, std::string_view blob,
                                              const fs::path& known, const storage::FileHash& content) {
    const auto known_info = file_read::path_info(known);
    for (const std::string& name : lookup_candidates(attachments_refs_read(files), folder, object_id, blob)) {
        auto visible = file_read::path_info(folder / name);
        // A hard link to the known blob needs no hashing. A copy, or any file when `known` cannot
        // be examined, is decided by its bytes.
        if (visible && known_info && visible->same_file(*known_info)) return name;
        if (holds_content(folder / name, content)) return name;
    }
    return std::nullopt;
}

base::Result<std::string> link_or_copy_into(const fs::path& from, const fs::path& folder, const std::string& name) {
    // Keeps calls that take this lock from choosing the same free name; other programs can still
    // take it, hence the retry on EEXIST.
    PathLock lock(folder);
    for (int attempt = 1;; ++attempt) {
        std::string free = free_name_in_dir(folder, name);
        const int err = file_io::hard_link(from, folder / free);
        if (err == 0) return free;
        // Taken meanwhile (or a dangling link, which the copy replaces).
        if (err == EEXIST && attempt < kLinkAttempts) continue;
        // Also serves the case where no link is possible, such as an object folder on another file
        // system than the store.
        auto copied = copy_file_job(from, folder / free);
        if (!copied) return std::unexpected(std::move(copied.error()));
        return free;
    }
}

base::Result<AttachmentEntry> import_attachment_file(const fs::path& files, std::string_view object_id,
                                                     std::string_view display_name, const fs::path& source,
                                                     bool take) {
    auto folder = find_object_folder(files, object_id);
    if (!folder) return base::fail(std::string(kFolderMissingText));
    auto info = regular_source(source);
    if (!info) return std::unexpected(std::move(info.error()));
    const std::string clean = sanitize_file_name(display_name);
    auto content = storage::file_content_hash(source);
    if (!content) return std::unexpected(std::move(content.error()));

    Incoming incoming{*content, *info, {}, {}};
    const auto plain_file = file_read::link_info(source);
    // Renaming a symbolic link would put the link itself into the store, not its content, so a
    // link is copied even with `take`.
    const bool movable = take && plain_file && plain_file->kind == file_read::FileKind::regular;
    incoming.place = [&](const fs::path& blob) -> base::Result<void> {
        if (movable && file_io::rename_path(source, blob) == 0) return {};
        auto copied = copy_file_job(source, blob);
        if (!copied) return std::unexpected(std::move(copied.error()));
        // Reached after a successful copy, so a failed one leaves the source in place. The result
        // of the removal is ignored: the content is stored either way.
        if (take) file_io::remove_file(source);
        return {};
    };
    if (take) {
        incoming.drop_source = [&] {
            // The source may be the blob itself, and deleting it would lose the stored content.
            // This path must be built the same way as in store_content for the comparison to work.
            const fs::path blob = attachments_dir(files) / (content->hex + "." + blob_extension(clean));
            if (!is_same_path(source, blob)) file_io::remove_file(source);
        };
    }
    return store_content(files, *folder, object_id, clean, info->size, incoming);
}

base::Result<AttachmentEntry> store_attachment_bytes(const fs::path& files, std::string_view object_id,
                                                     std::string_view display_name, std::string_view bytes) {
    auto folder = find_object_folder(files, object_id);
    if (!folder) return base::fail(std::string(kFolderMissingText));
    const std::string clean = sanitize_file_name(display_name);
    // With no source file, an existing blob of the same length is checked by hashing it. That hash
    // is compared with this one, so both hash functions must give the same hex for the same bytes.
    Incoming incoming{storage::FileHash{storage::content_hash_hex(bytes), bytes.size()}, std::nullopt,
                      [&](const fs::path& blob) { return storage::atomic_write(blob, bytes); }, {}};
    return store_content(files, *folder, object_id, clean, bytes.size(), incoming);
}

base::Result<void> trash_attachment(const fs::path& files, const std::string& blob,
                                    std::chrono::system_clock::time_point now) {
    const fs::path from = attachments_dir(files) / blob;
    // Tested before the trash folder is created, so a blob that is already gone has no side
    // effects.
    if (!file_read::path_info(from)) return {};
    std::error_code ec;
    fs::create_directories(trash_dir(files), ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    // Covers both the move and the record, so that another holder of this lock does not meet the
    // blob in the trash before its time is written.
    TrashMetaLock lock(files);
    if (int err = file_io::rename_path(from, trash_dir(files) / blob); err != 0) {
        return std::unexpected(base::os_error(err));
    }
    return trash_meta_record(files, blob, now);
}

}  // namespace qn::files
