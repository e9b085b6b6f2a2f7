/*
 * Turns files handed in by the interface into journal entries ready to be sent.
 * SendFile::from_json reads one request object; file_entries_for passes each file to
 * file_entry_for, which examines and hashes it and fills the rest from the request. mime_for_ext
 * supplies the type when the request gives none.
 */
#include "fb/file_entries.h"

#include <array>
#include <utility>

#include "base/file_read.h"
#include "base/text.h"
#include "fb/outgoing_version.h"
#include "fb/request_read.h"
#include "net/sha256.h"

namespace qn::fb {

namespace {

namespace file_read = base::file_read;
namespace text = base::text;

struct MimeRow {
    std::string_view ext;
    std::string_view mime;
};

// Extensions must be written in lower case here: the lookup lowers the name's extension and then
// compares exactly.
constexpr std::array<MimeRow, 15> kMimeTable{{
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"mkv", "video/x-matroska"},
    {"webm", "video/webm"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"gif", "image/gif"},
    {"ogg", "audio/ogg"},
    {"opus", "audio/ogg"},
    {"m4a", "audio/mp4"},
    {"zip", "application/zip"},
    {"json", "application/json"},
}};

constexpr std::string_view kOctetStream = "application/octet-stream";

}  // namespace

std::string_view mime_for_ext(std::string_view name) {
    const auto dot = name.rfind('.');
    // "a.b.MP4" looks up "mp4" and a bare "mp4" does too, while "clip." looks up an empty text and
    // falls through to the default type.
    const std::string ext = text::lowercase_ascii(dot == std::string_view::npos ? name : name.substr(dot + 1));
    for (const MimeRow& row : kMimeTable) {
        if (row.ext == ext) return row.mime;
    }
    return kOctetStream;
}

FbResult<UpSrc> file_entry_for(const SendFile& file) {
    auto changed = [] { return std::unexpected(fb_error(kLocalChanged)); };
    const auto info = file_read::path_info(file.path);
    // The kind is tested before hashing, so a folder or a missing path is turned away without
    // being opened for reading.
    if (!info || info->kind != file_read::FileKind::regular) return changed();
    auto sha = net::sha256_file(file.path);
    if (!sha) return changed();
    UpSrc entry;
    entry.path = file.path;
    entry.name = safe_file_name(file.path);
    // The type is looked up from the cleaned name stored in the entry, not from the path, so the
    // order of these two assignments matters.
    entry.mime = text::is_blank(file.mime) ? std::string(mime_for_ext(entry.name)) : file.mime;
    entry.size = info->size;
    entry.sha256 = std::move(*sha);
    entry.role = file.role;
    entry.item_id = file.item_id;
    // A group id of 64 scalars is kept; one of 65 leaves the entry without a group, and the file
    // is still sent.
    if (file.group_id && text::scalar_count(*file.group_id) <= kMaxGroupIdChars) entry.group_id = file.group_id;
    return entry;
}

FbResult<std::vector<UpSrc>> file_entries_for(const std::vector<SendFile>& files) {
    std::vector<UpSrc> out;
    out.reserve(files.size());
    for (const SendFile& file : files) {
        auto entry = file_entry_for(file);
        // Entries already built are discarded with the failure, so a caller gets the full list or
        // none of it.
        if (!entry) return std::unexpected(std::move(entry.error()));
        out.push_back(std::move(*entry));
    }
    return out;
}

base::Result<SendFile> SendFile::read(const base::json::Value& value, std::string where) {
    RequestFields fields(value, std::move(where));
    SendFile file;
    file.path = fields.text("path");
    file.role = fields.text("role");
    file.group_id = fields.opt_text("group_id");
    file.item_id = fields.opt_text("item_id");
    file.mime = fields.text_or_empty("mime");
    return fields.finish(std::move(file));
}

base::Result<SendFile> SendFile::from_json(const base::json::Value& value) { return read(value, {}); }

}  // namespace qn::fb
