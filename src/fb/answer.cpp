/*
 * Opens a received answer for viewing: finds its package through the registry, parses it, and
 * moves the bulky parts into files in a folder beside it. Media entries become decoded files and
 * pointer or view tracks become JSON files; the caller gets the slimmed package with paths to
 * them. The folder must be claimed before any of these files is written, because files already
 * there are reused by name without comparing their content. The package digest kept in the folder
 * is what ties them to this package.
 */
#include "fb/answer.h"

#include <algorithm>
#include <array>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/file_io.h"
#include "base/file_name.h"
#include "base/file_read.h"
#include "base/path_text.h"
#include "base/text.h"
#include "fb/path_rules.h"
#include "fb/store/registry.h"
#include "fb/store/store_files.h"
#include "net/netlog.h"
#include "net/sha256.h"
#include "storage/atomic.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace fs = std::filesystem;
namespace json = base::json;
namespace file_io = base::file_io;
namespace file_read = base::file_read;

namespace {

constexpr std::string_view kDataPrefix = "data:";
constexpr std::string_view kBase64Mark = ";base64";
// Shown of a refused type in the network journal, at most.
constexpr std::size_t kLoggedMimeBytes = 64;

// A track is one flat array of numbers; `per_row` says how many make up one row, so 12 numbers
// with 4 per row are 3 rows.
struct Track {
    std::string_view key;
    std::size_t per_row;
};
// In the order they are handled.
constexpr std::array<Track, 4> kTracks{{{"cursor", 4}, {"video", 4}, {"view", 7}, {"bcursor", 4}}};

struct MimeExt {
    std::string_view mime;
    std::string_view ext;
};
// Types are written in lower case because the lookup lowers only its argument. A row here does not
// make a type showable; the list below decides that.
constexpr std::array<MimeExt, 16> kMimeExts{{
    {"video/mp4", "mp4"},       {"audio/mp4", "m4a"},   {"video/webm", "webm"},  {"audio/webm", "webm"},
    {"video/quicktime", "mov"}, {"audio/mpeg", "mp3"},  {"image/png", "png"},    {"image/jpeg", "jpg"},
    {"image/gif", "gif"},       {"image/webp", "webp"}, {"image/bmp", "bmp"},    {"image/svg+xml", "svg"},
    {"image/avif", "avif"},     {"image/tiff", "tif"},  {"image/heic", "heic"},  {"image/heif", "heif"},
}};

constexpr std::array<std::string_view, 9> kAllowedMedia{
    "image/png", "image/jpeg", "image/webp", "image/gif", "audio/webm",
    "audio/ogg", "audio/mp4",  "video/mp4",  "video/webm",
};

// Neither a dot nor a path separator is accepted, so a key can go into a file name without
// changing its folder or where its extension begins.
bool media_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The package's bytes, read through one descriptor so that the size judged
// is the size read: "answer:missing" when it cannot be opened or read,
// "answer:bad_package" past the limit (also for a file that grew meanwhile).
FbResult<std::string> read_package(const fs::path& path) {
    // Opened without blocking, so a named pipe at this path cannot hang the call before the kind
    // is checked below.
    auto fd = file_read::open_read_nonblocking(path);
    if (!fd) return fb_fail(kAnswerMissing);
    auto info = file_read::info(*fd);
    if (!info || info->kind != file_read::FileKind::regular) return fb_fail(kAnswerMissing);
    if (info->size > kMaxPackageBytes) return fb_fail(kAnswerBadPackage);
    std::string bytes;
    bytes.reserve(info->size);
    std::vector<std::uint8_t> block(std::size_t{1} << 20);
    for (;;) {
        auto got = file_read::read_some(*fd, std::span(block));
        if (!got) return fb_fail(kAnswerMissing);
        if (*got == 0) break;
        // Tested before appending, so the collected text never exceeds the limit even if the file
        // has grown since its size was read.
        if (bytes.size() + *got > kMaxPackageBytes) return fb_fail(kAnswerBadPackage);
        bytes.append(reinterpret_cast<const char*>(block.data()), *got);
    }
    return bytes;
}

// Makes `open_dir` the folder of the package with `digest`: emptied first
// when it was written for another one (or for none it recorded). False when
// it cannot be made or an earlier entry cannot be removed.
bool claim_open_folder(const fs::path& open_dir, const std::string& digest) {
    std::error_code ec;
    fs::create_directories(open_dir, ec);
    if (ec || file_read::path_kind(open_dir) != file_read::FileKind::directory) return false;
    const fs::path mark = open_dir / kOpenPackageMark;
    // The same digest means the files here came from identical package bytes, so they are kept and
    // reused.
    if (auto held = file_io::read_all(mark); held && *held == digest) return true;
    auto reader = file_io::DirReader::open(open_dir);
    if (!reader) return false;
    // The names are gathered first, so the folder is not changed while it is being listed. A
    // listing that broke off fails the claim before anything is deleted.
    std::vector<std::string> names;
    while (auto entry = reader->next()) names.push_back(std::move(entry->name));
    const bool listed = reader->failure() == 0;
    reader->close();
    if (!listed) return false;
    for (const auto& name : names) {
        fs::remove_all(open_dir / name, ec);
        // One leftover is enough to fail: a later lookup by name could take the old package's file
        // for this one's.
        if (ec) return false;
    }
    // Without the mark the next opening only clears and writes again.
    (void)storage::atomic_write(mark, digest);
    return true;
}

// Printable ASCII of a type another user wrote, for one journal line.
std::string loggable_mime(std::string_view mime) {
    std::string out;
    // Bytes outside ASCII also become "?", whether char is signed or not, since each fails one of
    // the two bounds.
    for (char c : mime.substr(0, kLoggedMimeBytes)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
}

// The entry's file in `open_dir`: the one written before, or the decoded
// data URL written now. None for an entry that gives no usable file.
std::optional<fs::path> media_file(const fs::path& open_dir, const std::string& key, const std::string& value) {
    // A file already in the claimed folder came from this same package, so the value is neither
    // decoded nor checked again.
    if (auto cached = find_cached_media(open_dir, key)) return cached;
    auto url = parse_data_url(value);
    if (!url) return std::nullopt;
    // Checked before anything is written, so a refused type leaves no file behind.
    if (!answer_media_allowed(url->mime)) {
        net::netlog_push("фидбэк: вложение ответа " + key + " не открыто: тип «" + loggable_mime(url->mime) +
                         "» не показывается");
        return std::nullopt;
    }
    const fs::path file = open_dir / ("m-" + key + "." + std::string(ext_for_mime(url->mime)));
    if (!path_is_inside(file, open_dir)) return std::nullopt;
    if (!storage::atomic_write(file, url->bytes)) return std::nullopt;
    return file;
}

// Takes `media` out of the package and answers key -> path of the usable entries.
json::Value open_media(json::Value& package, const fs::path& open_dir) {
    json::Value paths = json::Value::object();
    auto found = package.find("media");
    if (found == package.end()) return paths;
    // Taken out before its shape is checked, so the encoded data leaves the package even when
    // `media` is not an object. The value is moved first because erasing invalidates the iterator.
    json::Value media = std::move(*found);
    package.erase("media");
    if (!media.is_object()) return paths;
    for (const auto& [key, value] : media.items()) {
        // An entry that cannot be used is skipped on its own and the rest still open; the caller
        // sees only the keys that have a file.
        if (!value.is_string() || !is_media_key(key)) continue;
        if (auto file = media_file(open_dir, key, value.get_ref<const std::string&>())) {
            paths[key] = base::path_text(*file);
        }
    }
    return paths;
}

// The pointer leads into the entry's own list, so it is valid only while the loaded registry lives
// and stays unchanged.
const RegFile* first_of_role(const RegEntry& entry, std::string_view role) {
    for (const RegFile& file : entry.files) {
        if (file.role == role) return &file;
    }
    return nullptr;
}

bool regular_file_at(const fs::path& path) {
    auto seen = file_read::link_info(path);
    return seen && seen->kind == file_read::FileKind::regular;
}

}  // namespace

// Accepts only the base64 form. "data:image/PNG;base64,AAAA" gives the type "image/png" and three
// zero bytes; without the ";base64" ending or the comma there is no result. Blanks around the data
// are trimmed before decoding.
std::optional<DataUrl> parse_data_url(std::string_view text) {
    if (!text.starts_with(kDataPrefix)) return std::nullopt;
    const std::string_view rest = text.substr(kDataPrefix.size());
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string_view header = rest.substr(0, comma);
    if (header.size() < kBase64Mark.size() || !header.ends_with(kBase64Mark)) return std::nullopt;
    auto bytes = base::base64::decode(base::text::trim_unicode(rest.substr(comma + 1)));
    if (!bytes) return std::nullopt;
    return DataUrl{base::text::lowercase_ascii(header.substr(0, header.size() - kBase64Mark.size())),
                   std::move(*bytes)};
}

// Case does not matter: "IMAGE/PNG" gives "png". A type without a row gives "bin", so the result
// is never empty.
std::string_view ext_for_mime(std::string_view mime) {
    const std::string lowered = base::text::lowercase_ascii(mime);
    for (const auto& row : kMimeExts) {
        if (row.mime == lowered) return row.ext;
    }
    return "bin";
}

bool answer_media_allowed(std::string_view mime) {
    const std::string lowered = base::text::lowercase_ascii(mime);
    // Narrower than the extension table in places: "image/svg+xml" has an extension there but is
    // refused here, and SVG can carry script.
    return std::find(kAllowedMedia.begin(), kAllowedMedia.end(), lowered) != kAllowedMedia.end();
}

bool is_media_key(std::string_view key) {
    // The test for an empty key is needed because all_of is true for an empty range.
    return !key.empty() && key.size() <= kMaxMediaKeyChars && std::all_of(key.begin(), key.end(), media_key_char);
}

std::optional<fs::path> find_cached_media(const fs::path& open_dir, std::string_view key) {
    auto reader = file_io::DirReader::open(open_dir);
    if (!reader) return std::nullopt;
    const std::string wanted = "m-" + std::string(key);
    while (auto entry = reader->next()) {
        // Compares the name without its extension, since the caller knows the key but not yet the
        // type. The "m-" prefix keeps media apart from track files such as "cursor.json".
        if (base::file_name::stem_of(entry->name) == wanted) return open_dir / entry->name;
    }
    return std::nullopt;
}

void externalize_track(json::Value& record, std::string_view key, const fs::path& open_dir, std::size_t per_row) {
    const std::string name(key);
    auto found = record.find(name);
    if (found == record.end()) return;
    const json::Value& track = *found;
    // The tests run in this order for a reason: size and emptiness matter only for an array, and
    // `per_row` must be above zero before it divides. With 4 per row, 13 numbers fail and the
    // track is removed from the record.
    const bool usable = track.is_array() && !track.empty() && per_row > 0 && track.size() % per_row == 0 &&
                        std::all_of(track.begin(), track.end(), [](const json::Value& v) { return v.is_number(); });
    if (!usable) {
        record.erase(name);
        return;
    }
    const fs::path file = open_dir / (name + ".json");
    // An existing file is left alone; the claimed folder guarantees it was written for the same
    // package.
    if (!regular_file_at(file)) (void)storage::atomic_write(file, json::write(track));
    // `track` refers to the very value replaced on the next line, so the count is taken first.
    // Twelve "cursor" numbers leave {"src": path, "n": 3} in the record.
    const std::uint64_t rows = track.size() / per_row;
    *found = json::Value{{"src", base::path_text(file)}, {"n", rows}};
}

FbResult<json::Value> fb_answer_open(const FbState* state, std::int64_t answer_id) {
    if (state == nullptr) return fb_fail(kNetOther);
    auto registry = load_registry(state->folder);
    if (!registry) return fb_fail(kDiskIo);
    const RegEntry* entry = registry_find(*registry, true, answer_id);
    // An entry that is known but not in the ok state is answered like an unknown one.
    if (entry == nullptr || entry->local != LocalState::ok) return fb_fail(kAnswerMissing);
    const RegFile* package_file = first_of_role(*entry, "package");
    if (package_file == nullptr) return fb_fail(kAnswerNoPackage);
    const fs::path package_path(package_file->path);

    auto bytes = read_package(package_path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Parsing comes before the folder is claimed, so a broken package does not wipe files opened
    // earlier.
    auto parsed = json::parse(*bytes);
    if (!parsed || !parsed->is_object()) return fb_fail(kAnswerBadPackage);
    json::Value package = std::move(*parsed);

    if (!package_path.has_parent_path()) return fb_fail(kAnswerMissing);
    const fs::path open_dir = package_path.parent_path() / kOpenFolderName;
    // The digest covers the raw bytes as read, so any change in the package file, even in spacing
    // alone, empties the folder and writes it anew.
    if (!claim_open_folder(open_dir, net::sha256_text(*bytes))) return fb_fail(kDiskIo);
    // The parsed value holds its own copy, and the digest is already taken. Letting the text go
    // here lowers the peak memory before the media are decoded.
    bytes->clear();
    bytes->shrink_to_fit();

    json::Value media = open_media(package, open_dir);
    if (auto record = package.find("record"); record != package.end() && record->is_object()) {
        // Each track is handled separately: one that is absent or malformed does not stop the
        // others.
        for (const Track& track : kTracks) externalize_track(*record, track.key, open_dir, track.per_row);
    }
    // The recording is not copied into the open folder; its registered path is answered, or null
    // when the entry has no such file.
    const RegFile* audio = first_of_role(*entry, "audio");

    // The count must be read before `media` is moved into the answer below. It covers the entries
    // that got a file, not all those in the package.
    support::actionlog_append("review", "cmd", "fb.answer.open", "media=" + std::to_string(media.size()), true);
    return json::Value{
        {"answer_id", answer_id},
        {"thread_id", entry->thread_id},
        {"n", entry->n},
        {"package", std::move(package)},
        {"audio", audio ? json::Value(base::path_text(fs::path(audio->path))) : json::Value(nullptr)},
        {"media", std::move(media)},
    };
}

}  // namespace qn::fb
