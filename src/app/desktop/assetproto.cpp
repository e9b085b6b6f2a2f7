/*
 * Answers requests for local files, deciding which may be read, which bytes go out and which web
 * origin may see them. The handler picks the allowed origin first, because error answers carry it
 * too. serve_asset then resolves the path, asks the AssetScope, opens the file and asks the scope
 * again about the path that was opened. serve_open_file chooses between the whole file, one range,
 * a multipart body and a 416. Whole files and single ranges leave as an open descriptor with
 * offset and length, whereas multipart bodies are built in memory.
 */
#include "app/desktop/assetproto.h"


#include <cerrno>
#include <memory>
#include <mutex>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "base/file_read.h"
#include "base/path_arg.h"
#include "app/desktop/asset_range.h"
#include "base/fd.h"

namespace qn::app {

namespace fs = std::filesystem;

namespace {

// A multipart answer is built in memory: past these it is cheaper to stream
// the whole file, which a client must accept in place of ranges.
constexpr std::size_t most_parts = 16;
constexpr std::uint64_t most_multipart_bytes = open_range_chunk;

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// HTTP header names ignore case, hence the folded comparison. The first match wins, and the
// returned pointer aims into `headers`, so it must not outlive them.
const std::string* find_header(const platform::Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (same_text_ignoring_case(key, name)) return &value;
    }
    return nullptr;
}

// Accepts tab and printable ASCII, 0x20 to 0x7e. One byte outside that, such as any byte of a
// Cyrillic letter, makes allowed_asset_origin use its fallback.
bool readable_origin(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7e)) return false;
    }
    return true;
}

// The result is a view into the path's own string, so the path must outlive it. A dot before the
// last slash belongs to a folder: "/a.b/c" has no extension. Unlike std::filesystem, "/x/.mp4"
// does yield "mp4".
std::string_view extension_of(const fs::path& path) {
    const std::string& name = path.native();
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return std::string_view(name).substr(dot + 1);
}

struct TypeByExtension {
    std::string_view extension;
    std::string_view type;
};

constexpr TypeByExtension content_types[] = {
    {"mp4", "video/mp4"},         {"m4v", "video/mp4"},        {"mov", "video/quicktime"},
    {"webm", "video/webm"},       {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"},
    {"ogv", "video/ogg"},         {"ts", "video/mp2t"},        {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},         {"aac", "audio/aac"},        {"wav", "audio/wav"},
    {"flac", "audio/flac"},       {"ogg", "audio/ogg"},        {"oga", "audio/ogg"},
    {"opus", "audio/ogg"},        {"png", "image/png"},        {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},        {"webp", "image/webp"},
    {"avif", "image/avif"},       {"bmp", "image/bmp"},        {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},      {"tif", "image/tiff"},       {"tiff", "image/tiff"},
    {"heic", "image/heic"},       {"ttf", "font/ttf"},         {"otf", "font/otf"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},     {"pdf", "application/pdf"},
    {"json", "application/json"}, {"txt", "text/plain"},       {"csv", "text/csv"},
    {"html", "text/html"},        {"htm", "text/html"},        {"css", "text/css"},
    {"js", "text/javascript"},    {"wasm", "application/wasm"}, {"glb", "model/gltf-binary"},
    {"gltf", "model/gltf+json"},  {"obj", "model/obj"},        {"stl", "model/stl"},
    {"vtt", "text/vtt"},          {"srt", "application/x-subrip"},
};

// A missing or unlisted extension falls through to the generic binary type; "MP4" and "mp4" match
// the same entry.
std::string content_type_of(const fs::path& path) {
    const std::string_view extension = extension_of(path);
    for (const auto& entry : content_types) {
        if (same_text_ignoring_case(entry.extension, extension)) return std::string(entry.type);
    }
    return "application/octet-stream";
}

// The common base of the answers here, errors included. Without the expose header a script from
// another origin could not read Content-Range, and so could not tell which bytes it was given.
platform::SchemeResponse answer(int status, const std::string& allow_origin) {
    platform::SchemeResponse response;
    response.status = status;
    response.headers["Access-Control-Allow-Origin"] = allow_origin;
    response.headers["Access-Control-Expose-Headers"] = "Content-Range, Content-Length, Accept-Ranges";
    response.headers["Cross-Origin-Resource-Policy"] = "cross-origin";
    return response;
}

platform::SchemeResponse failure(int status, const std::string& allow_origin, std::string text = {}) {
    platform::SchemeResponse response = answer(status, allow_origin);
    response.content_type = "text/plain";
    response.body = std::move(text);
    return response;
}

platform::SchemeResponse server_error(const std::string& allow_origin, int errnum) {
    return failure(500, allow_origin, base::os_error(errnum).message);
}

// The URL's path names the file: without its leading "/", already decoded by
// the host. A path written without its own leading "/" is taken from the root.
std::optional<fs::path> requested_file(const platform::SchemeRequest& request) {
    // Just one slash is removed, so "//media/a.mp4" and "/media/a.mp4" both end up as
    // "/media/a.mp4". An empty path or a bare "/" names no file and becomes a 404 in serve_asset.
    std::string_view text = request.path;
    if (!text.empty() && text.front() == '/') text.remove_prefix(1);
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    fs::path path(text);
    if (!path.is_absolute()) path = fs::path("/") / path;
    return path;
}

std::string_view trimmed_folder(const std::string& text) {
    std::string_view folder = text;
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return folder;
}

// A comparison of text alone, so both paths must already be free of links and dot segments.
// "/media" holds itself and "/media/a.mp4" but not "/media2/a.mp4", because the byte after the
// prefix must be a slash. The root folder "/" keeps its slash when trimmed, which is why
// base.back() is tested too.
bool inside_folder(const fs::path& folder, const fs::path& path) {
    const std::string_view base = trimmed_folder(folder.native());
    const std::string_view full = path.native();
    if (base.empty() || full.size() < base.size() || full.compare(0, base.size(), base) != 0) return false;
    return full.size() == base.size() || base.back() == '/' || full[base.size()] == '/';
}

// Reads exactly [first, last] into `out`; the errno on failure.
int read_range(const base::Fd& fd, const ByteRange& range, std::string& out) {
    const std::size_t start = out.size();
    // The range is appended after what `out` already holds, such as the part headers. On failure
    // the grown, partly filled tail remains, so the caller has to drop the string.
    out.resize(start + static_cast<std::size_t>(range.length()));
    std::uint64_t done = 0;
    while (done < range.length()) {
        auto* into = reinterpret_cast<std::uint8_t*>(out.data() + start + done);
        // One read may bring fewer bytes than asked. Buffer position and file offset both advance
        // by `done`, so after 300 of 1000 bytes the next read asks for 700 at first + 300.
        auto got = base::file_read::read_some_at(
            fd, std::span<std::uint8_t>(into, static_cast<std::size_t>(range.length() - done)), range.first + done);
        if (!got) return got.error();
        if (*got == 0) return EIO;  // the file shrank under us
        done += *got;
    }
    return 0;
}

std::string content_range(const ByteRange& range, std::uint64_t size) {
    return fmt::format("bytes {}-{}/{}", range.first, range.last, size);
}

std::string make_boundary() {
    // One generator for each thread, seeded on that thread's first use, so requests on different
    // threads need no lock around it.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return fmt::format("qn-asset-{:016x}", generator());
}

// The descriptor is shared because the response's FileBody holds it after serve_asset has
// returned. The size is read once, and the ranges, their headers and the body length all derive
// from that one number.
struct OpenFile {
    std::shared_ptr<const base::Fd> fd;
    std::uint64_t size = 0;
};

platform::SchemeResponse whole_file(const fs::path& path, const OpenFile& file, bool head,
                                    const std::string& allow_origin) {
    platform::SchemeResponse response = answer(200, allow_origin);
    response.content_type = content_type_of(path);
    response.headers["Accept-Ranges"] = "bytes";
    // HEAD gets the same status and headers as GET, just without a body.
    if (!head) response.body_file = platform::FileBody{file.fd, 0, file.size};
    return response;
}

platform::SchemeResponse single_range(const fs::path& path, const OpenFile& file, const ByteRange& range, bool head,
                                      const std::string& allow_origin) {
    platform::SchemeResponse response = answer(206, allow_origin);
    response.content_type = content_type_of(path);
    response.headers["Accept-Ranges"] = "bytes";
    response.headers["Content-Range"] = content_range(range, file.size);
    // FileBody takes an offset and a length, not two ends: range 500-599 becomes offset 500,
    // length 100.
    if (!head) response.body_file = platform::FileBody{file.fd, range.first, range.length()};
    return response;
}

// Each part carries its own Content-Type and Content-Range, then a blank line and its bytes; the
// response's own type names only the boundary.
platform::SchemeResponse multipart(const fs::path& path, const OpenFile& file, const std::vector<ByteRange>& ranges,
                                   bool head, const std::string& allow_origin) {
    const std::string boundary = make_boundary();
    const std::string type = content_type_of(path);
    platform::SchemeResponse response = answer(206, allow_origin);
    response.content_type = "multipart/byteranges; boundary=" + boundary;
    response.headers["Accept-Ranges"] = "bytes";
    if (head) return response;
    for (const ByteRange& range : ranges) {
        response.body += fmt::format("--{}\r\nContent-Type: {}\r\nContent-Range: {}\r\n\r\n", boundary, type,
                                     content_range(range, file.size));
        // All parts are read before anything is returned, so a read error can still replace the
        // half-built answer with a 500.
        if (int err = read_range(*file.fd, range, response.body); err != 0) return server_error(allow_origin, err);
        response.body += "\r\n";
    }
    response.body += "--" + boundary + "--\r\n";
    return response;
}

// The count is checked first, which bounds the sum: at most 16 ranges, each already cut to 8 MiB
// by resolve_ranges, cannot overflow. Two full 8 MiB ranges total 16 MiB, exceed the limit and
// lead to the whole file.
bool multipart_fits(const std::vector<ByteRange>& ranges) {
    if (ranges.size() > most_parts) return false;
    std::uint64_t total = 0;
    for (const ByteRange& range : ranges) total += range.length();
    return total <= most_multipart_bytes;
}

platform::SchemeResponse serve_open_file(const fs::path& path, const OpenFile& file,
                                         const platform::SchemeRequest& request, const std::string& allow_origin) {
    const bool head = request.method == "HEAD";
    const std::string* range_header = find_header(request.headers, "Range");
    if (range_header == nullptr) return whole_file(path, file, head, allow_origin);
    RangeAnswer ranges = resolve_ranges(*range_header, file.size);
    switch (ranges.verdict) {
        case RangeVerdict::whole:
            return whole_file(path, file, head, allow_origin);
        case RangeVerdict::unsatisfiable: {
            platform::SchemeResponse response = failure(416, allow_origin);
            response.headers["Content-Range"] = fmt::format("bytes */{}", file.size);
            return response;
        }
        case RangeVerdict::partial:
            break;
    }
    // Counted after unsatisfiable members are dropped: "bytes=0-9,5000-" on a 100-byte file is a
    // plain single range, not a multipart answer.
    if (ranges.ranges.size() == 1) return single_range(path, file, ranges.ranges.front(), head, allow_origin);
    if (!multipart_fits(ranges.ranges)) return whole_file(path, file, head, allow_origin);
    return multipart(path, file, ranges.ranges, head, allow_origin);
}

// A path that could not be resolved or opened.
platform::SchemeResponse refusal(int err, const std::string& allow_origin) {
    if (err == ENOENT || err == ENOTDIR) return failure(404, allow_origin);
    // ELOOP: a link loop, or the last part became a link after the check.
    if (err == EACCES || err == EPERM || err == ELOOP) return failure(403, allow_origin);
    return server_error(allow_origin, err);
}

// A path that does not resolve is never served. Outside the scope the
// answer says nothing of what exists there.
platform::SchemeResponse unresolved(const AssetScope& scope, const fs::path& path, int err,
                                    const std::string& allow_origin) {
    std::error_code ec;
    // canonical fails on a missing file, but weakly_canonical resolves the part that exists and
    // normalizes the rest, so the scope can still be asked. With storage root "/data", a missing
    // "/data/x.png" gives 404 and a missing "/other/x.png" gives 403.
    const fs::path likely = fs::weakly_canonical(path, ec);
    if (ec || !scope.allows(likely)) return failure(403, allow_origin);
    return refusal(err, allow_origin);
}

// Answered before the path is looked at, so it depends on neither the file nor the scope.
platform::SchemeResponse preflight(const std::string& allow_origin) {
    platform::SchemeResponse response = answer(204, allow_origin);
    response.headers["Access-Control-Allow-Methods"] = "GET, HEAD, OPTIONS";
    response.headers["Access-Control-Allow-Headers"] = "Range";
    return response;
}

}  // namespace

// ---------------------------------------------------------------- scope

base::Result<void> AssetScope::allow_file(const fs::path& path) {
    std::error_code ec;
    // fs::status follows links, so a link to a regular file is accepted; folders, devices and
    // missing paths are refused.
    if (path.empty() || !fs::is_regular_file(fs::status(path, ec))) {
        return base::fail("файла нет: " + path.string());
    }
    // The resolved path is what gets stored, because allows() compares resolved paths. Pointing
    // the link elsewhere later does not extend the permission to the new target.
    fs::path resolved = fs::canonical(path, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    // Taken only after the file system work, so a slow disk does not hold up readers of the scope.
    std::unique_lock lock(mutex_);
    files_.insert(std::move(resolved));
    return {};
}

// Keeps the callable, not a folder: allows() calls it anew for files not allowed singly, so a
// changed root counts from the next check. An empty callable leaves only the singly allowed files.
void AssetScope::set_storage_root(StorageRootSource source) {
    std::unique_lock lock(mutex_);
    storage_root_ = std::move(source);
}

// `resolved` must already be canonical, since links in it are not followed here. A path passes if
// it was allowed singly or lies in the current storage root.
bool AssetScope::allows(const fs::path& resolved) const {
    StorageRootSource root_source;
    {
        std::shared_lock lock(mutex_);
        if (files_.contains(resolved)) return true;
        // Copied so that the callable runs after the lock is released. Called under the lock, it
        // would block set_storage_root for its whole duration and could deadlock if it used the
        // scope itself.
        root_source = storage_root_;
    }
    if (!root_source) return false;
    const std::optional<fs::path> root = root_source();
    // A relative root would be resolved against the working directory, so it grants nothing, just
    // like a missing or empty one.
    if (!root || root->empty() || !root->is_absolute()) return false;
    std::error_code ec;
    // The root may itself be a link. Since `resolved` holds none, the prefix test would fail
    // unless the root were resolved as well.
    const fs::path folder = fs::weakly_canonical(*root, ec);
    return !ec && inside_folder(folder, resolved);
}

AssetScope& asset_scope() {
    static AssetScope scope;
    return scope;
}

// ---------------------------------------------------------------- origins

std::optional<std::string> origin_of_url(std::string_view url) {
    const std::size_t mark = url.find("://");
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    const std::size_t end = url.find_first_of("/?#", mark + 3);
    const std::string_view origin = url.substr(0, end);
    if (origin.size() == mark + 3) return std::nullopt;
    return std::string(origin);
}

// Returns the request's own Origin only on an exact byte match with a known one. Otherwise the
// first interface origin is named, so a browser withholds the answer from a script of an unknown
// origin. With no interface origins the fallback is empty.
std::string allowed_asset_origin(const AssetOrigins& origins, const platform::Headers& headers) {
    const std::string fallback = origins.interface_origins.empty() ? std::string() : origins.interface_origins.front();
    const std::string* origin = find_header(headers, "Origin");
    if (origin == nullptr || !readable_origin(*origin)) return fallback;
    for (const std::string& known : origins.interface_origins) {
        if (*origin == known) return *origin;
    }
    if (origins.dev_origin && *origin == *origins.dev_origin) return *origin;
    return fallback;
}

// ---------------------------------------------------------------- serving

platform::SchemeResponse serve_asset(const AssetScope& scope, const platform::SchemeRequest& request,
                                     const std::string& allow_origin) {
    if (request.method == "OPTIONS") return preflight(allow_origin);
    const std::optional<fs::path> path = requested_file(request);
    if (!path) return failure(404, allow_origin);
    // The whole path is resolved, links and dot segments alike, the way the
    // system will walk it; a part that is not there means no file.
    std::error_code ec;
    const fs::path resolved = fs::canonical(*path, ec);
    if (ec) return unresolved(scope, *path, ec.value(), allow_origin);
    // Asked before opening, so a path outside the scope is not even opened; opening a FIFO, for
    // one, can block.
    if (!scope.allows(resolved)) return failure(403, allow_origin);

    auto opened = base::file_read::open_read_no_follow(resolved);
    if (!opened) return refusal(opened.error(), allow_origin);
    // Asked of the open descriptor rather than the name, so kind and size belong to the file that
    // will be read even if the name is replaced meanwhile.
    auto meta = base::file_read::info(*opened);
    if (!meta) return server_error(allow_origin, meta.error());
    // Regular files only: a read from a FIFO or a device may never end.
    if (meta->kind != base::file_read::FileKind::regular) return failure(403, allow_origin);
    // A folder on the way may have been swapped for a link since the
    // resolution: what counts is the file that was opened.
    auto opened_at = base::file_read::opened_path(*opened);
    if (!opened_at || !scope.allows(*opened_at)) return failure(403, allow_origin);
    // Moves the descriptor out of `opened`, which must not be used after this line.
    const OpenFile file{std::make_shared<const base::Fd>(std::move(*opened)), meta->size};
    // The resolved path serves only to pick the content type, so a link "clip" to "film.mp4" is
    // sent as video/mp4.
    return serve_open_file(resolved, file, request, allow_origin);
}

std::function<platform::SchemeResponse(const platform::SchemeRequest&)> asset_protocol_handler(
    AssetOrigins origins, const AssetScope& scope) {
    // The origins move into the closure, but the scope is held by reference and must outlive the
    // handler.
    return [origins = std::move(origins), &scope](const platform::SchemeRequest& request) {
        const std::string allow_origin = allowed_asset_origin(origins, request.headers);
        // Standard exceptions, such as a failed allocation for a multipart body, become a 500 here
        // instead of reaching the host. The origin is worked out before the try because the catch
        // needs it.
        try {
            return serve_asset(scope, request, allow_origin);
        } catch (const std::exception& e) {
            return failure(500, allow_origin, e.what());
        }
    };
}

base::Result<void> allow_asset_path(const AllowAssetPathArgs& args, AssetScope& scope) {
    // System calls end a path at its first NUL, so a longer text could name another file than it
    // shows; it is refused before allow_file sees it.
    if (auto clean = base::refuse_nul(args.path, "файла нет: " + args.path); !clean) return clean;
    return scope.allow_file(fs::path(args.path));
}

}  // namespace qn::app
