/*
 * Makes, reads, writes and measures project and hub folders. The project and hub calls first turn
 * their text argument into a path with files::path_argument, then work on fixed names inside that
 * folder; both kinds of document share read_document and write_document. Free names are found by
 * attempting the creation or rename and counting up when the name is taken, not by looking first,
 * so parallel calls cannot settle on the same one. Failures carry a prefix that tells which step
 * went wrong.
 */
#include "projects/project_docs.h"

#include <fmt/format.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/file_name.h"
#include "base/file_read.h"
#include "base/temp_files.h"
#include "base/text.h"
#include "files/path_args.h"
#include "files/sanitize.h"
#include "projects/membership.h"
#include "projects/work_file.h"
#include "storage/atomic.h"

namespace qn::projects {

namespace {

namespace file_io = base::file_io;
namespace file_read = base::file_read;

constexpr std::string_view kBlankProjectName = "Проект";
constexpr std::string_view kNoFileName = "file";

std::string with_os(std::string_view prefix, int err) { return std::string(prefix) + base::os_error(err).message; }

base::Result<std::optional<std::string>> read_document(std::string_view folder_text, std::string_view name) {
    auto folder = files::path_argument(folder_text);
    if (!folder) return base::fail(fmt::format("{} не читается: {}", name, folder.error().message));
    auto bytes = file_io::read_all(*folder / name);
    if (!bytes) {
        // ENOENT also covers a missing folder, so an absent project reads as "no document" and not
        // as a failure.
        if (bytes.error() == ENOENT) return std::optional<std::string>();
        return base::fail(fmt::format("{} не читается: {}", name, base::os_error(bytes.error()).message));
    }
    // Damaged bytes fail instead of being repaired, so altered text cannot be read here and later
    // saved over the original.
    if (!base::text::is_valid_utf8(*bytes)) return base::fail(fmt::format("{} не читается: файл повреждён", name));
    return std::optional<std::string>(std::move(*bytes));
}

// `folder_failure` prefixes only a bad path or a folder that cannot be made; an error from
// atomic_write is passed on as it is.
base::Result<void> write_document(std::string_view folder_text, std::string_view name, std::string_view text,
                                  std::string_view folder_failure) {
    auto folder = files::path_argument(folder_text);
    if (!folder) return base::fail(std::string(folder_failure) + folder.error().message);
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return base::fail(with_os(folder_failure, ec.value()));
    return storage::atomic_write(*folder / name, text);
}

// Makes a folder that did not exist before; false when the name is taken.
base::Result<bool> make_new_folder(const fs::path& path) {
    std::error_code ec;
    // For an existing directory this returns false with no error, while another kind of file in
    // the way sets file_exists. Both mean the name is taken, and project_make goes on to the next
    // number.
    const bool made = fs::create_directory(path, ec);
    if (ec == std::errc::file_exists) return false;
    if (ec) return std::unexpected(base::os_error(ec.value()));
    return made;
}

// The name of a media file; its numbered forms keep the extension last.
std::string numbered_name(const std::string& name, std::uint64_t n) {
    // "clip.mp4" stays as it is for n = 1 and becomes "clip (2).mp4" for n = 2.
    if (n < 2) return name;
    const auto extension = base::file_name::extension_of(name);
    const std::string_view stem = base::file_name::stem_of(name);
    return fmt::format("{} ({}){}", stem, n, extension ? "." + std::string(*extension) : std::string());
}

std::optional<std::string> reference_inside_media(const fs::path& media, const fs::path& src) {
    std::error_code ec;
    // Both sides are made canonical, so links and ".." do not hide that the file already lies in
    // media. With media at /p/media, /p/media/a/b.png gives "media/a/b.png". A source that does
    // not exist gives none here, and the copy then reports the error.
    const fs::path real_src = fs::canonical(src, ec);
    if (ec) return std::nullopt;
    const fs::path real_media = fs::canonical(media, ec);
    if (ec || !holds_below(real_media, real_src)) return std::nullopt;
    return "media/" + path_text(real_src.lexically_relative(real_media).generic_string());
}

void remove_quietly(const fs::path& path) { file_io::remove_file(path); }

// Copies `src` into `media` through a partial file that takes the first
// free name only once complete, so that no file there is ever replaced.
base::Result<std::string> copy_into_media(const fs::path& media, const fs::path& src, const std::string& name) {
    // The partial file lies in `media` itself, so the final rename stays within one folder and
    // moves no bytes. The random suffix keeps parallel copies of the same name apart.
    const fs::path part = media / ("." + name + "." + base::temp_files::random_suffix() + ".qnpart");
    auto copied = file_io::copy_file(src, part);
    int err = copied ? 0 : copied.error();
    if (err == 0) {
        // The bytes are synced before the rename, so that a crash does not leave the final name on
        // half-written content.
        auto fd = file_read::open_read(part);
        err = fd ? file_io::sync(*fd) : fd.error();
    }
    for (std::uint64_t n = 1; err == 0; ++n) {
        const std::string target = numbered_name(name, n);
        err = file_io::rename_no_replace(part, media / target);
        if (err == 0) {
            // Syncing the file does not cover its new name, which is stored in the folder.
            file_io::sync_folder(media);
            return target;
        }
        // A taken name clears the error and the loop tries the next number: with a.png and a
        // (2).png present the copy becomes a (3).png. Any other error ends the loop.
        if (err == EEXIST) err = 0;
    }
    // Reached only on failure, whichever step it was; `err` already holds the cause, so the
    // removal cannot hide it.
    remove_quietly(part);
    return base::fail(with_os("файл не копируется: ", err));
}

// `name` split at "/" and "\" into a relative path; none when it is absolute
// or climbs out with "..".
std::optional<fs::path> relative_media_name(std::string_view name) {
    if (name.starts_with('/') || name.starts_with('\\')) return std::nullopt;
    fs::path out;
    std::size_t start = 0;
    // The last part ends at name.size(), which sets `start` to size + 1 and ends the loop.
    // "a\b//./c" gives a/b/c, while "a/../b" is refused even though it would stay inside.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") out /= std::string(part);
        start = end + 1;
    }
    return out;
}

}  // namespace

TreeWeight folder_size_walk(const fs::path& folder) {
    TreeWeight weight;
    auto start = file_read::path_info(folder);
    if (!start || start->kind != file_read::FileKind::directory) return weight;
    // The start folder is entered in the set beforehand, so a link below that leads back to it is
    // not walked again.
    std::set<std::pair<std::uint64_t, std::uint64_t>> entered{{start->device, start->inode}};
    std::vector<fs::path> stack{folder};
    while (!stack.empty()) {
        // An explicit stack replaces recursion: a deep tree cannot exhaust the call stack, and
        // only one folder is open at a time.
        const fs::path current = std::move(stack.back());
        stack.pop_back();
        auto listing = file_io::DirReader::open(current);
        if (!listing) continue;
        while (auto entry = listing->next()) {
            if (!entry->described) continue;
            auto followed = listing->follow(entry->name);
            if (followed && followed->kind == file_read::FileKind::directory) {
                if (entered.emplace(followed->device, followed->inode).second) stack.push_back(current / entry->name);
                continue;
            }
            weight.files += 1;
            // A link whose target cannot be reached counts as a file with the link's own size.
            // Files, unlike folders, are not deduplicated: one with two names in the tree counts
            // twice.
            weight.bytes += followed ? followed->size : entry->info.size;
        }
    }
    return weight;
}

base::Result<std::string> project_make(const ProjectMakeArgs& args) {
    auto parent = files::path_argument(args.parent);
    if (!parent) return base::fail("папка не заводится: " + parent.error().message);
    std::error_code ec;
    fs::create_directories(*parent, ec);
    if (ec) return base::fail(with_os("папка не заводится: ", ec.value()));
    std::string name = files::sanitize_file_name(args.name);
    // Sanitising may leave nothing visible, and the folder still needs a name.
    if (base::text::trim_unicode(name).empty()) name = kBlankProjectName;
    fs::path folder;
    for (std::uint64_t n = 1;; ++n) {
        folder = *parent / (n < 2 ? name : fmt::format("{} ({})", name, n));
        auto made = make_new_folder(folder);
        if (!made) return base::fail("папка проекта не заводится: " + made.error().message);
        if (*made) break;
    }
    fs::create_directory(folder / kMediaFolder, ec);
    if (ec) return base::fail(with_os("media не заводится: ", ec.value()));
    fs::create_directory(folder / kCacheFolder, ec);
    if (ec) return base::fail(with_os("cache не заводится: ", ec.value()));
    return path_text(folder);
}

base::Result<std::optional<std::string>> project_read(const ProjectDirArgs& args) {
    return read_document(args.dir, kProjectWorkFile);
}

base::Result<void> project_write(const ProjectWriteArgs& args) {
    return write_document(args.dir, kProjectWorkFile, args.text, "папка проекта не заводится: ");
}

bool project_alive(const ProjectDirArgs& args) {
    auto dir = files::path_argument(args.dir);
    return dir && is_plain_file(*dir / kProjectWorkFile);
}

ProjectSize project_size(const ProjectDirArgs& args) {
    ProjectSize out;
    auto dir = files::path_argument(args.dir);
    // A path that cannot be used answers exists = false and zeros, as the result has no room for
    // an error.
    if (!dir) return out;
    const fs::path document = *dir / kProjectWorkFile;
    out.exists = is_plain_file(document);
    if (auto info = file_read::path_info(document)) out.doc_bytes = info->size;
    const TreeWeight media = folder_size_walk(*dir / kMediaFolder);
    out.media_bytes = media.bytes;
    out.media_files = media.files;
    out.cache_bytes = folder_size_walk(*dir / kCacheFolder).bytes;
    return out;
}

std::optional<std::string> project_find_media(const ProjectFindMediaArgs& args) {
    auto dir = files::path_argument(args.dir);
    auto name = relative_media_name(args.name);
    // A NUL would cut the path short at the system call, and another file than the one named would
    // be tested.
    if (!dir || !name || files::holds_nul(args.name)) return std::nullopt;
    // The second candidate also finds names in the form project_media_put returns: "media/a.png"
    // is first tried as media/media/a.png, then as media/a.png.
    for (const fs::path& candidate : {*dir / kMediaFolder / *name, *dir / *name}) {
        if (is_plain_file(candidate)) return path_text(candidate);
    }
    return std::nullopt;
}

base::Result<std::string> project_media_put(const ProjectMediaPutArgs& args) {
    auto dir = files::path_argument(args.dir);
    if (!dir) return base::fail("media не заводится: " + dir.error().message);
    auto src = files::path_argument(args.src);
    if (!src) return base::fail("файл не копируется: " + src.error().message);
    const fs::path media = *dir / kMediaFolder;
    std::error_code ec;
    // Must come before reference_inside_media, since canonical fails on a missing folder, and
    // before the copy, which writes its partial file there.
    fs::create_directories(media, ec);
    if (ec) return base::fail(with_os("media не заводится: ", ec.value()));
    if (auto inside = reference_inside_media(media, *src)) return *inside;
    const std::string_view last = base::file_name::name_of(src->native());
    // The copy is named after the path as given, not after a link's target, and "file" stands in
    // when the path has no last name.
    const std::string name = files::sanitize_file_name(last.empty() ? kNoFileName : last);
    auto placed = copy_into_media(media, *src, name);
    if (!placed) return std::unexpected(std::move(placed.error()));
    return "media/" + path_text(*placed);
}

base::Result<std::optional<std::string>> hub_read(const HubReadArgs& args) {
    return read_document(args.path, kHubDocument);
}

// Takes the same route as project_write, so a missing hub folder is made before the document is
// written.
base::Result<void> hub_write(const HubWriteArgs& args) {
    return write_document(args.path, kHubDocument, args.text, "папка хаба не заводится: ");
}

}  // namespace qn::projects
