#pragma once
// The attachment store. Each content is kept once, as a blob named by its
// content in `_attachments` of the files area; the user sees it in the
// object's folder under a display name, as a hard link to the blob (a copy
// where no link can be made). `_refs.json` maps "<object id>::<display
// name>" to the blob's name, so the same content imported twice into one
// object gives one attachment and a blob no key names can go to the trash.
//
// A visible file is the blob's own inode, so an edit in place changes the
// blob: before a blob or a visible file is reused, its length and content
// name are checked, and a blob that no longer holds its name's content is
// replaced by the incoming content (files linked to the old inode keep the
// edited bytes). Nothing is held in memory between calls.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "files/string_map_file.h"
#include "storage/fingerprint.h"

namespace qn::files {

namespace fs = std::filesystem;

inline constexpr std::string_view kAttachmentsFolder = "_attachments";
inline constexpr std::string_view kRefsFile = "_refs.json";
inline constexpr std::string_view kBadNameText = "имя файла недопустимо";

// One attachment as the commands answer it.
struct AttachmentEntry {
    std::string name;
    std::uint64_t size = 0;
    std::string hash;  // the blob's file name; "" for a file without a key
    static constexpr auto fields = std::tuple{base::field("name", &AttachmentEntry::name),
                                              base::field("size", &AttachmentEntry::size),
                                              base::field("hash", &AttachmentEntry::hash)};
    bool operator==(const AttachmentEntry&) const = default;
};

// "<object id>::<display name>" -> blob file name.
using AttachmentRefs = StringMap;

fs::path attachments_dir(const fs::path& files);
fs::path attachments_refs_path(const fs::path& files);
std::string refs_key(std::string_view object_id, std::string_view display_name);

AttachmentRefs attachments_refs_read(const fs::path& files);
base::Result<void> attachments_refs_write(const fs::path& files, const AttachmentRefs& refs);

// The name unchanged, or kBadNameText for an empty name, one holding "/",
// "\", a NUL, or two dots in a row anywhere.
base::Result<std::string> validate_attachment_name(std::string_view name);

// The extension a blob gets from a sanitised display name: the text after its
// last dot, letter case kept, "bin" when there is none.
std::string blob_extension(std::string_view clean_name);

// The smallest display name (byte order) of the object whose key names
// `blob` and whose file exists in `folder`; none when there is none.
std::optional<std::string> object_refs_lookup(const fs::path& files, const fs::path& folder,
                                              std::string_view object_id, std::string_view blob);

// Whether the file at `path` holds exactly the content `expected` describes.
bool holds_content(const fs::path& path, const storage::FileHash& expected);

// The smallest display name of the object whose key names `blob` and whose
// file shows exactly `content`: it is the file at `known` (already checked
// by the caller) or its bytes are checked here. None when there is none.
std::optional<std::string> attachment_showing(const fs::path& files, const fs::path& folder,
                                              std::string_view object_id, std::string_view blob,
                                              const fs::path& known, const storage::FileHash& content);

// Imports the file `source` into the object's attachments under the wished
// display name (sanitised here). With `take` the source is consumed: renamed
// into the store when it can be, else deleted after the copy.
base::Result<AttachmentEntry> import_attachment_file(const fs::path& files, std::string_view object_id,
                                                     std::string_view display_name, const fs::path& source,
                                                     bool take);

// The same for content held in memory.
base::Result<AttachmentEntry> store_attachment_bytes(const fs::path& files, std::string_view object_id,
                                                     std::string_view display_name, std::string_view bytes);

// Makes a visible file in `folder` for the content at `from`: a hard link
// under the first free form of `name`, a copy through a partial file where
// no link can be made. The name made.
base::Result<std::string> link_or_copy_into(const fs::path& from, const fs::path& folder, const std::string& name);

// Moves the blob into the trash of the files area and records when; success
// when it is not in `_attachments` any more. The caller holds the blob's
// PathLock and has checked that no key names it.
base::Result<void> trash_attachment(const fs::path& files, const std::string& blob,
                                    std::chrono::system_clock::time_point now);

}  // namespace qn::files
