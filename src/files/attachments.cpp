/*
 * Carries out the attachment commands on two things kept in step: the display files in an object's
 * folder, and a refs table that maps a key made of object and file name to a blob. A command finds
 * the files area and, where it works on the folder itself, the folder, and then touches the disk.
 * Changes to the refs read, edit and rewrite the table under the lock of its path. Where a blob's
 * lock and the refs lock are held together, the blob's comes first.
 */
#include "files/attachments.h"

#include <algorithm>
#include <cerrno>

#include "base/base64.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/text.h"
#include "files/file_index.h"
#include "files/path_args.h"
#include "files/path_lock.h"
#include "files/sanitize.h"
#include "files/trash.h"

namespace qn::files {

namespace {

namespace file_io = base::file_io;
namespace file_read = base::file_read;

// Bounds the loop in rename_to_free_name: the sixteenth EEXIST is returned as the error.
constexpr int kRenameAttempts = 16;

// The files area and the object's folder, or the command's first error.
struct ObjectPlace {
    fs::path files;
    fs::path folder;
};

base::Result<ObjectPlace> object_place(const storage::StorageEnv& env, std::string_view object_id) {
    auto files = files_dir(env);
    if (!files) return std::unexpected(std::move(files.error()));
    auto folder = find_object_folder(*files, object_id);
    if (!folder) return base::fail(std::string(kFolderMissingText));
    return ObjectPlace{std::move(*files), std::move(*folder)};
}

// The place of an existing attachment: object folder, valid name, file present.
base::Result<ObjectPlace> attachment_place(const storage::StorageEnv& env, std::string_view object_id,
                                           std::string_view name) {
    auto place = object_place(env, object_id);
    if (!place) return place;
    // Callers join the name to the folder, so its form must pass first. Whether the file exists
    // shows only later, from path_info or from the error of the read or unlink.
    if (auto valid = validate_attachment_name(name); !valid) return std::unexpected(std::move(valid.error()));
    return place;
}

// A link is judged by what it points to. When it can be followed, `target` receives the info of
// the file behind it, which list_attachments needs for the size; a dangling link leaves `target`
// empty and counts as no folder.
bool is_folder_entry(const file_io::DirReader& listing, const file_io::DirEntry& entry,
                     std::optional<file_read::FileInfo>& target) {
    if (entry.info.kind == file_read::FileKind::link) {
        auto followed = listing.follow(entry.name);
        if (followed) target = *followed;
        return followed && followed->kind == file_read::FileKind::directory;
    }
    return entry.info.kind == file_read::FileKind::directory;
}

base::Result<std::string> rename_to_free_name(const fs::path& folder, const std::string& from, const std::string& clean) {
    // Held over both choosing the name and renaming, so another holder of this folder's lock
    // cannot take the name in between.
    PathLock lock(folder);
    for (int attempt = 1;; ++attempt) {
        std::string name = free_name_in_dir(folder, clean);
        // The name can still be taken by someone who does not use the lock. The rename then fails
        // with EEXIST instead of overwriting, and the next round picks a name again.
        const int err = file_io::rename_no_replace(folder / from, folder / name);
        if (err == 0) return name;
        if (err != EEXIST || attempt >= kRenameAttempts) return std::unexpected(base::os_error(err));
    }
}

// Moves the key of `from` to `to`; the file is untouched when there is none.
base::Result<void> rename_ref(const fs::path& files, const std::string& from, const std::string& to) {
    // The lock must span the read and the write; otherwise a change written by another holder in
    // between would be lost.
    PathLock lock(attachments_refs_path(files));
    AttachmentRefs refs = attachments_refs_read(files);
    auto it = refs.find(from);
    if (it == refs.end()) return {};
    // Taken out before the erase, which invalidates `it`.
    std::string blob = std::move(it->second);
    refs.erase(it);
    refs[to] = std::move(blob);
    return attachments_refs_write(files, refs);
}

// Removes the key and answers the blob it named, when no other key names it.
base::Result<std::optional<std::string>> drop_ref(const fs::path& files, const std::string& key) {
    PathLock lock(attachments_refs_path(files));
    AttachmentRefs refs = attachments_refs_read(files);
    auto it = refs.find(key);
    if (it == refs.end()) return std::optional<std::string>{};
    std::string blob = std::move(it->second);
    refs.erase(it);
    // Counted after the erase, so the dropped key does not count as a user of its own blob.
    const bool shared = std::any_of(refs.begin(), refs.end(), [&](const auto& entry) { return entry.second == blob; });
    // The caller learns of an orphan only once the table without the key has been written.
    if (auto written = attachments_refs_write(files, refs); !written) return std::unexpected(std::move(written.error()));
    if (shared) return std::optional<std::string>{};
    return std::optional<std::string>{std::move(blob)};
}

// Reads the table afresh, because keys may have been added since drop_ref released its lock.
bool named_by_any_ref(const fs::path& files, const std::string& blob) {
    const AttachmentRefs refs = attachments_refs_read(files);
    return std::any_of(refs.begin(), refs.end(), [&](const auto& entry) { return entry.second == blob; });
}

// The target's name for a moved attachment: the existing one when the
// target already shows the very content of the blob and the source still
// holds it, else a new file made from the source.
base::Result<std::string> moved_name(const fs::path& files, const fs::path& source, const fs::path& to,
                                     const std::string& to_object, const std::string& filename,
                                     const std::optional<std::string>& blob) {
    if (blob) {
        auto content = storage::file_content_hash(source);
        // A blob's name begins with its content hash and a dot: hash "ab12" matches "ab12.png" but
        // not "ab123.png". A source edited since it was stored no longer matches, and neither does
        // one that cannot be hashed; both go on to link_or_copy_into.
        if (content && blob->starts_with(content->hex + ".")) {
            if (auto shown = attachment_showing(files, to, to_object, *blob, source, *content)) return *shown;
        }
    }
    return link_or_copy_into(source, to, filename);
}

}  // namespace

base::Result<std::vector<AttachmentEntry>> list_attachments(const storage::StorageEnv& env,
                                                            const ListAttachmentsArgs& args) {
    auto place = object_place(env, args.object_id);
    if (!place) return std::unexpected(std::move(place.error()));
    auto listing = file_io::DirReader::open(place->folder);
    if (!listing) return std::unexpected(base::os_error(listing.error()));
    const AttachmentRefs refs = attachments_refs_read(place->files);
    std::vector<AttachmentEntry> out;
    while (auto entry = listing->next()) {
        std::optional<file_read::FileInfo> target;
        // The order matters: is_folder_entry runs last and fills `target` for the entries that
        // stay.
        if (!entry->described || entry->name == kMarkerFile || is_folder_entry(*listing, *entry, target)) continue;
        AttachmentEntry item;
        // An undecodable name is shown in its repaired form, and the key below is looked up by
        // that same form.
        item.name = base::text::to_valid_utf8(entry->name);
        // A link that could be followed reports the size of its target, not its own.
        item.size = target ? target->size : entry->info.size;
        if (auto it = refs.find(refs_key(args.object_id, item.name)); it != refs.end()) item.hash = it->second;
        out.push_back(std::move(item));
    }
    // The loop ends both at the end of the folder and on a read error; without this check a
    // partial listing would pass for a whole one.
    if (listing->failure() != 0) return std::unexpected(base::os_error(listing->failure()));
    return out;
}

base::Result<std::string> read_attachment(const storage::StorageEnv& env, const AttachmentArgs& args) {
    auto place = attachment_place(env, args.object_id, args.filename);
    if (!place) return std::unexpected(std::move(place.error()));
    auto bytes = file_io::read_all(place->folder / args.filename);
    if (!bytes) return std::unexpected(base::os_error(bytes.error()));
    return base::base64::encode(*bytes);
}

base::Result<AttachmentEntry> save_attachment(const storage::StorageEnv& env, const SaveAttachmentArgs& args) {
    auto bytes = base::base64::decode(args.base64_data);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto files = files_dir(env);
    if (!files) return std::unexpected(std::move(files.error()));
    return store_attachment_bytes(*files, args.object_id, args.filename, *bytes);
}

base::Result<AttachmentEntry> import_attachment(const storage::StorageEnv& env, const ImportAttachmentArgs& args) {
    auto files = files_dir(env);
    if (!files) return std::unexpected(std::move(files.error()));
    auto source = path_argument(args.source_path);
    if (!source) return std::unexpected(std::move(source.error()));
    // An absent `take` means the source is kept.
    return import_attachment_file(*files, args.object_id, args.filename, *source, args.take.value_or(false));
}

base::Result<std::vector<AttachmentEntry>> import_folder(const storage::StorageEnv& env, const ImportFolderArgs& args) {
    auto files = files_dir(env);
    if (!files) return std::unexpected(std::move(files.error()));
    auto dir = path_argument(args.dir);
    if (!dir) return std::unexpected(std::move(dir.error()));
    auto listing = file_io::DirReader::open(*dir);
    if (!listing) return std::unexpected(base::os_error(listing.error()));
    // The listing is finished before the first import, since with `take` the imports consume files
    // of the very folder being read.
    std::vector<std::string> names;
    while (auto entry = listing->next()) {
        // Names that are not valid UTF-8 are skipped as well, along with entries that could not be
        // described.
        if (!entry->described || entry->info.kind == file_read::FileKind::directory ||
            entry->info.kind == file_read::FileKind::link || !base::text::is_valid_utf8(entry->name)) {
            continue;
        }
        names.push_back(std::move(entry->name));
    }
    if (listing->failure() != 0) return std::unexpected(base::os_error(listing->failure()));
    std::sort(names.begin(), names.end());
    std::vector<AttachmentEntry> out;
    for (const std::string& name : names) {
        auto imported = import_attachment_file(*files, args.object_id, name, *dir / name, args.take.value_or(false));
        if (!imported) return std::unexpected(std::move(imported.error()));
        out.push_back(std::move(*imported));
    }
    return out;
}

base::Result<std::string> rename_attachment(const storage::StorageEnv& env, const RenameAttachmentArgs& args) {
    auto place = attachment_place(env, args.object_id, args.from);
    if (!place) return std::unexpected(std::move(place.error()));
    // Checked before the names are compared, so a vanished file is reported even when its name
    // would not change.
    if (!file_read::path_info(place->folder / args.from)) return base::fail(std::string(kFileGoneText));
    const std::string clean = sanitize_file_name(args.to);
    // Without this return the file itself would occupy the wanted name. It also covers a request
    // that becomes the old name only after sanitizing.
    if (clean == args.from) return args.from;
    auto name = rename_to_free_name(place->folder, args.from, clean);
    if (!name) return name;
    // The key takes the name really given, which may differ from `clean` when that was occupied.
    auto moved = rename_ref(place->files, refs_key(args.object_id, args.from), refs_key(args.object_id, *name));
    if (!moved) return std::unexpected(std::move(moved.error()));
    return name;
}

base::Result<std::string> move_attachment(const storage::StorageEnv& env, const MoveAttachmentArgs& args) {
    auto files = files_dir(env);
    if (!files) return std::unexpected(std::move(files.error()));
    // Moving within one object answers the name at once, with neither the name nor the file
    // checked.
    if (args.from_object == args.to_object) return args.filename;
    auto from = attachment_place(env, args.from_object, args.filename);
    if (!from) return std::unexpected(std::move(from.error()));
    const fs::path source = from->folder / args.filename;
    if (!file_read::path_info(source)) return base::fail(std::string(kFileGoneText));
    auto to = find_object_folder(*files, args.to_object);
    if (!to) return base::fail(std::string(kFolderMissingText));

    const std::string from_key = refs_key(args.from_object, args.filename);
    std::optional<std::string> blob;
    // The value is copied out because this snapshot of the refs lives only as long as the `if`.
    if (const AttachmentRefs refs = attachments_refs_read(*files); refs.contains(from_key)) blob = refs.at(from_key);
    // The blob must not go to the trash while its key moves.
    std::optional<PathLock> blob_lock;
    // Declared outside any inner block, so it is held until the function returns.
    // delete_attachment takes the same lock before trashing and then looks at the refs again, so
    // it finds the new key. It does not hold the refs lock while waiting here, so the two cannot
    // block each other.
    if (blob) blob_lock.emplace(attachments_dir(*files) / *blob);

    auto name = moved_name(*files, source, *to, args.to_object, args.filename, blob);
    if (!name) return name;
    {
        PathLock lock(attachments_refs_path(*files));
        // Read again under the lock, as the earlier snapshot may be out of date by now.
        AttachmentRefs refs = attachments_refs_read(*files);
        // The new key and the removal of the old one go out in a single write, so the table is not
        // written with the blob left unnamed. Without a blob only the erase applies.
        if (blob) refs[refs_key(args.to_object, *name)] = *blob;
        refs.erase(from_key);
        if (auto written = attachments_refs_write(*files, refs); !written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    // Comes last: an error return above leaves the source not yet removed.
    file_io::remove_file(source);
    return name;
}

base::Result<void> delete_attachment(const storage::StorageEnv& env, const AttachmentArgs& args) {
    auto place = attachment_place(env, args.object_id, args.filename);
    if (!place) return std::unexpected(std::move(place.error()));
    // The display file goes first; if it cannot be unlinked, its key stays and the blob remains
    // named.
    if (int err = file_io::unlink_file(place->folder / args.filename); err != 0) {
        return std::unexpected(base::os_error(err));
    }
    auto orphan = drop_ref(place->files, refs_key(args.object_id, args.filename));
    if (!orphan) return std::unexpected(std::move(orphan.error()));
    // Empty when the file had no key or when another key still names the blob; in both cases there
    // is nothing to trash.
    if (!*orphan) return {};
    // A store of the same content holds this lock until its key is written.
    PathLock lock(attachments_dir(place->files) / **orphan);
    // A store may have written its key after drop_ref found the blob orphaned but before this lock
    // was obtained. The second look sees that key and keeps the blob.
    if (named_by_any_ref(place->files, **orphan)) return {};
    return trash_attachment(place->files, **orphan, env.now());
}

}  // namespace qn::files
