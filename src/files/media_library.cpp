/*
 * Stores media under names made from a content hash and an extension, and turns such a name back
 * into a full path. save_media takes Base64 and save_media_from_path takes a file. Both work out
 * the name first, then hold a PathLock on the target while they look for it and write or copy only
 * when it is absent. The bare name they answer is what get_media_path later joins to the same
 * folder. media_dir creates that folder on demand, so no setup call has to come first.
 */
#include "files/media_library.h"

#include <string>
#include <system_error>

#include "base/base64.h"
#include "base/file_read.h"
#include "base/text.h"
#include "files/copyjob.h"
#include "files/file_index.h"
#include "files/path_args.h"
#include "files/path_lock.h"
#include "storage/atomic.h"
#include "storage/fingerprint.h"
#include "storage/storage.h"

namespace qn::files {

namespace fs = std::filesystem;
namespace file_read = base::file_read;

namespace {

constexpr std::string_view kNoExtension = "bin";

// Last step of both extension functions. The separators are looked for after lower-casing, in the
// very text that will be used, so the extension cannot split the media name into path components:
// "JPG" gives "jpg", "a/b" gives "bin".
std::string finish_extension(std::string_view raw) {
    std::string lower = base::text::lowercase_full(raw);
    if (lower.empty() || lower.find_first_of("/\\:") != std::string::npos) return std::string(kNoExtension);
    return lower;
}

// Anything that can be described there, links followed; a folder counts.
bool present(const fs::path& path) { return file_read::path_info(path).has_value(); }

}  // namespace

// The name is expected to be relative, since joining an absolute path would replace the root
// instead of extending it.
base::Result<fs::path> files_area_folder(const std::optional<fs::path>& storage_root, std::string_view name) {
    if (!storage_root) return base::fail(std::string(storage::kNoRootText));
    fs::path folder = *storage_root / kFilesFolder / name;
    std::error_code error;
    // A folder that already exists is no error here, so this can run on every request. The
    // error_code form reports a failure as a value, where the other form would throw.
    fs::create_directories(folder, error);
    if (error) return std::unexpected(base::os_error(error.value()));
    return folder;
}

base::Result<fs::path> media_dir(const std::optional<fs::path>& storage_root) {
    return files_area_folder(storage_root, kMediaFolder);
}

base::Result<fs::path> media_dir(const storage::StorageEnv& env) {
    auto root = storage::read_storage_root(env);
    if (!root) return base::fail(std::string(storage::kNoRootText));
    return media_dir(std::optional<fs::path>(*root));
}

// Only leading dots go, inner ones stay: "..JPG" gives "jpg" and "tar.gz" stays "tar.gz", whereas
// media_extension_of would take just "gz" from a file name. A text of dots alone becomes empty and
// ends as "bin".
std::string media_extension(std::string_view ext) {
    const std::size_t start = ext.find_first_not_of('.');
    return finish_extension(start == std::string_view::npos ? std::string_view() : ext.substr(start));
}

std::string media_extension_of(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // A dot at position 0 marks a hidden file, not an extension. A trailing dot passes this test:
    // "photo." hands an empty text to finish_extension, which answers "bin".
    if (name == ".." || dot == std::string::npos || dot == 0) return std::string(kNoExtension);
    const std::string_view raw = std::string_view(name).substr(dot + 1);
    // A file name is bytes that need not be text, so it is checked before the Unicode lower-casing
    // sees it.
    if (!base::text::is_valid_utf8(raw)) return std::string(kNoExtension);
    return finish_extension(raw);
}

std::string media_file_name(std::string_view hash_hex, std::string_view extension) {
    std::string name(hash_hex);
    name += '.';
    name += extension;
    return name;
}

// The extension is part of the identity: the same bytes stored as "png" and as "jpg" give two
// files, and only a repeat with the same cleaned extension finds the first one.
base::Result<std::string> save_media_bytes(const fs::path& folder, std::string_view bytes, std::string_view ext) {
    std::string name = media_file_name(storage::content_hash_hex(bytes), media_extension(ext));
    const fs::path target = folder / name;
    // Stores of one name take turns, so that the second finds the first's file.
    PathLock lock(target);
    // Must stay under the lock together with the write. Looked up earlier, two stores could both
    // find the name missing and both write it. A hit is decided by the name alone, without reading
    // the existing entry.
    if (present(target)) return name;
    if (auto written = storage::atomic_write(target, bytes); !written) return std::unexpected(std::move(written.error()));
    return name;
}

base::Result<std::string> save_media(const storage::StorageEnv& env, const SaveMediaArgs& args) {
    auto bytes = base::base64::decode(args.base64_data);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto folder = media_dir(env);
    if (!folder) return std::unexpected(std::move(folder.error()));
    return save_media_bytes(*folder, *bytes, args.ext);
}

base::Result<std::string> save_media_from_path(const storage::StorageEnv& env, const MediaPathArgs& args) {
    auto source = path_argument(args.path);
    if (!source) return std::unexpected(std::move(source.error()));
    // Done before the hashing, so a missing storage root is answered without reading a possibly
    // large source.
    auto folder = media_dir(env);
    if (!folder) return std::unexpected(std::move(folder.error()));
    const std::string extension = media_extension_of(*source);
    auto hash = storage::file_content_hash_hex(*source);
    if (!hash) return std::unexpected(std::move(hash.error()));
    // The lock is keyed by the target, and the target contains the hash, so hashing has to come
    // first. It also means that the long read happens outside the lock.
    std::string name = media_file_name(*hash, extension);
    const fs::path target = *folder / name;
    // Two stores of one file would otherwise share one partial file.
    PathLock lock(target);
    if (present(target)) return name;
    if (auto copied = copy_file_job(*source, target); !copied) return std::unexpected(std::move(copied.error()));
    return name;
}

// Keeps a name to a single component of the flat folder. ".." is refused anywhere, so "a..b.png"
// fails too, and a NUL is refused because the system would cut the path there. A lone "." passes
// here and is turned away by the regular-file test in get_media_path.
bool valid_media_name(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\") == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

base::Result<std::string> get_media_path(const storage::StorageEnv& env, const GetMediaPathArgs& args) {
    if (!valid_media_name(args.relpath)) return base::fail(std::string(kBadMediaRefText));
    auto folder = media_dir(env);
    if (!folder) return std::unexpected(std::move(folder.error()));
    const fs::path path = *folder / args.relpath;
    auto info = file_read::path_info(path);
    // A missing entry and a folder get the same answer, so the caller cannot tell them apart.
    if (!info || info->kind != file_read::FileKind::regular) return base::fail(std::string(kFileNotFoundText));
    return base::text::to_valid_utf8(path.string());
}

}  // namespace qn::files
