/*
 * Reads and writes work files as maps from entry name to text. A path with the "qnd" extension is
 * written as JSON and any other as ZIP, while reading also looks at the first bytes. Both writers
 * read the old file first, so that its foreign entries can join the new ones, and then replace it
 * through storage::atomic_write; the JSON writer also reads its result back and compares it. The
 * functions near the end choose which file of a folder belongs to a task, and the read choice
 * starts from the write choice so that the two agree.
 */
#include "projects/work_file.h"

#include <cerrno>
#include <system_error>

#include "base/file_io.h"
#include "base/file_name.h"
#include "base/json.h"
#include "base/text.h"
#include "files/path_args.h"
#include "projects/work_zip.h"
#include "storage/atomic.h"

namespace qn::projects {

namespace {

namespace file_io = base::file_io;
namespace file_read = base::file_read;

constexpr std::string_view kDamagedPrefix = "файл проекта повреждён: ";
constexpr std::string_view kNotOpenedPrefix = "файл не открылся: ";

std::string lower_name(const fs::path& path) {
    return base::text::lowercase_ascii(base::file_name::name_of(path.native()));
}

// JSON text cannot start with "PK", so these two bytes are enough to tell a ZIP archive from the
// JSON form.
bool starts_as_archive(std::string_view bytes) { return bytes.size() >= 2 && bytes.starts_with("PK"); }

// The entries of the JSON-form file at `path`, when it reads and parses.
std::optional<Entries> readable_json_entries(const fs::path& path) {
    auto bytes = file_io::read_all(path);
    // A missing, unreadable or damaged file counts as having nothing to carry over, so it does not
    // block the write that replaces it.
    if (!bytes) return std::nullopt;
    auto entries = parse_json_work_file(*bytes);
    if (!entries) return std::nullopt;
    return std::move(*entries);
}

void add_foreign_entries(Entries& merged, Entries old) {
    for (auto& [name, text] : old) {
        // The caller's text wins over the old one. If the old file holds "notes.json" and
        // "areas/1.json" and the new entries hold neither, only "notes.json" is added.
        if (is_foreign_entry(name) && !merged.contains(name)) merged.emplace(name, std::move(text));
    }
}

base::Result<void> write_zip_work_file(const fs::path& path, const Entries& entries) {
    // This form makes no folders: a missing one fails as the write would.
    const fs::path folder = path.parent_path();
    std::error_code ec;
    // An empty parent means a bare file name in the current folder, so there is nothing to check.
    // Without this test atomic_write would create the missing folder itself.
    if (!folder.empty() && !fs::is_directory(folder, ec)) return std::unexpected(base::os_error(ENOENT));
    std::optional<std::string> old;
    // When the old file cannot be read, `old` stays empty and the archive is built from `entries`
    // alone.
    if (auto bytes = file_io::read_all(path)) old = std::move(*bytes);
    auto archive = zip_work_archive(entries, old);
    if (!archive) return std::unexpected(std::move(archive.error()));
    return storage::atomic_write(path, *archive);
}

// Sets `followed` only when it returns true. "project.qnd" is turned down here because
// home_work_file uses it as the fallback after all other "qnd" files.
bool listed_work_file(const base::file_io::DirReader& listing, const base::file_io::DirEntry& entry,
                      file_read::FileInfo& followed) {
    if (!entry.described) return false;
    const fs::path name(entry.name);
    if (!is_json_form_path(name) || lower_name(name) == kProjectWorkFile) return false;
    auto info = listing.follow(entry.name);
    if (!info || info->kind == file_read::FileKind::directory) return false;
    followed = *info;
    return true;
}

}  // namespace

// Only names that pass this test are carried over from an old file. An area the caller leaves out
// of its map is therefore gone after the rewrite, instead of coming back from the old content.
bool is_foreign_entry(std::string_view name) {
    return name != "manifest.json" && name != "media.json" && name != "items.json" && name != "elements.json" &&
           !name.starts_with("areas/");
}

std::optional<std::string> file_extension(const fs::path& path) {
    auto extension = base::file_name::extension_of(base::file_name::name_of(path.native()));
    if (!extension) return std::nullopt;
    return std::string(*extension);
}

bool is_json_form_path(const fs::path& path) {
    auto extension = file_extension(path);
    return extension && base::text::lowercase_ascii(*extension) == "qnd";
}

bool is_file(const fs::path& path) {
    auto info = file_read::path_info(path);
    return info && info->kind != file_read::FileKind::directory;
}

bool is_plain_file(const fs::path& path) {
    auto info = file_read::path_info(path);
    return info && info->kind == file_read::FileKind::regular;
}

std::string path_text(const fs::path& path) { return base::text::to_valid_utf8(path.native()); }

base::Result<Entries> parse_json_work_file(std::string_view text) {
    auto value = base::json::parse(text, {.duplicates_last_wins = true});
    if (!value) return base::fail(std::string(kDamagedPrefix) + value.error().message);
    // Text can be valid JSON and still not be a map of strings; both failures get the same prefix.
    auto entries = base::json::as_string_map(std::move(*value));
    if (!entries) return base::fail(std::string(kDamagedPrefix) + entries.error().message);
    return entries;
}

std::string json_work_file_text(const Entries& entries) { return base::json::write_string_map(entries); }

base::Result<Entries> work_file_entries(std::string bytes, bool zip_form, const fs::path& path) {
    // With `zip_form` set there is no second try as JSON: JSON text under a ".qnproject" name
    // fails as not being an archive. A "qnd" file is judged by its bytes alone.
    if (zip_form || starts_as_archive(bytes)) return zip_work_entries(std::move(bytes), path_text(path.filename()));
    return parse_json_work_file(bytes);
}

base::Result<Entries> read_work_file(const fs::path& path) {
    auto bytes = file_io::read_all(path);
    if (!bytes) return base::fail(std::string(kNotOpenedPrefix) + base::os_error(bytes.error()).message);
    return work_file_entries(std::move(*bytes), !is_json_form_path(path), path);
}

base::Result<void> write_work_file(const fs::path& path, const Entries& entries) {
    if (!is_json_form_path(path)) return write_zip_work_file(path, entries);
    // With no `carry_from`, the file being replaced is itself the source of the foreign entries.
    auto written = write_json_work_file(path, entries, std::nullopt);
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
}

base::Result<Entries> write_json_work_file(const fs::path& path, Entries entries,
                                           const std::optional<fs::path>& carry_from) {
    return write_json_work_file(path, std::move(entries), carry_from, file_io::read_all);
}

base::Result<Entries> write_json_work_file(const fs::path& path, Entries entries,
                                           const std::optional<fs::path>& carry_from, const ReadBack& read_back) {
    Entries merged = std::move(entries);
    // This has to run before the atomic write, which replaces the old content when `carry_from` is
    // empty or names the same file. When another `carry_from` is given, the file at `path` is not
    // consulted.
    if (auto old = readable_json_entries(carry_from.value_or(path))) add_foreign_entries(merged, std::move(*old));
    if (const fs::path folder = path.parent_path(); !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return std::unexpected(base::os_error(ec.value()));
    }
    if (auto stored = storage::atomic_write(path, json_work_file_text(merged)); !stored) {
        return std::unexpected(std::move(stored.error()));
    }
    // The new file is already in place here. A failure from this point on is reported, but the
    // former content is not brought back.
    auto back = read_back(path);
    if (!back) return base::fail("файл проекта не перечитывается: " + base::os_error(back.error()).message);
    auto reread = parse_json_work_file(*back);
    if (!reread) return std::unexpected(std::move(reread.error()));
    // Compares the parsed maps, not the stored text, so the check covers names and values after a
    // full round trip.
    if (*reread != merged) return base::fail(std::string(kMismatchText));
    return merged;
}

std::optional<fs::path> newest_work_file(const fs::path& dir) {
    auto listing = file_io::DirReader::open(dir);
    if (!listing) return std::nullopt;
    std::optional<fs::path> best;
    std::int64_t best_time = 0;
    while (auto entry = listing->next()) {
        file_read::FileInfo info;
        if (!listed_work_file(*listing, *entry, info)) continue;
        // The strict comparison keeps the first of equals: with times 5, 9 and 9 the second file
        // wins. Testing `best` separately lets the first file in even when its time is zero or
        // negative.
        if (!best || info.mtime_ns > best_time) {
            best = dir / entry->name;
            best_time = info.mtime_ns;
        }
    }
    return best;
}

std::optional<fs::path> home_work_file(const fs::path& dir) {
    // A "qnd" file with another name wins even when "project.qnd" was written later.
    if (auto newest = newest_work_file(dir)) return newest;
    fs::path project = dir / kProjectWorkFile;
    if (is_file(project)) return project;
    return std::nullopt;
}

// For a root /t, "/x/plan.qnd" is returned unchanged. "plan.qnproject" gives /t/plan.qnd if that
// file exists, else the newest work file of /t, else /t/plan.qnd as a new file. "project.qnd"
// gives the newest work file, else /t/project.qnd.
fs::path unit_file_for_write(const fs::path& root, const fs::path& file) {
    const bool home = lower_name(file) == kProjectWorkFile;
    if (is_json_form_path(file) && !home) return file;
    std::string stem(base::file_name::stem_of(base::file_name::name_of(file.native())));
    // A stem of nothing but white space would make a blank file name, so it becomes "project".
    if (base::text::trim_unicode(stem).empty()) stem = "project";
    fs::path candidate = root / (stem + ".qnd");
    // A home file skips this step; otherwise an existing "project.qnd" would be chosen ahead of
    // the newest work file.
    if (!home && is_file(candidate)) return candidate;
    if (auto newest = newest_work_file(root)) return *newest;
    // A home name in other letter case, such as "Project.QND", still ends as the lower-case
    // "project.qnd".
    return home ? root / kProjectWorkFile : candidate;
}

std::optional<fs::path> unit_file_for_read(const fs::path& root, const fs::path& file) {
    fs::path written = unit_file_for_write(root, file);
    if (is_file(written)) return written;
    fs::path project = root / kProjectWorkFile;
    if (is_file(project)) return project;
    // Reached when the write target does not exist yet and there is no "project.qnd". If /t/a.qnd
    // is gone but /t/b.qnd is there, b.qnd is read.
    if (auto home = home_work_file(root)) return home;
    // The last resort is the path the interface sent, for example an older ".qnproject" file that
    // has no "qnd" file beside it yet.
    if (is_file(file)) return file;
    return std::nullopt;
}

base::Result<Entries> qnproject_read(const QnprojectReadArgs& args) {
    auto path = files::path_argument(args.path);
    if (!path) return base::fail(std::string(kNotOpenedPrefix) + path.error().message);
    return read_work_file(*path);
}

base::Result<void> qnproject_write(const QnprojectWriteArgs& args) {
    auto path = files::path_argument(args.path);
    if (!path) return std::unexpected(std::move(path.error()));
    return write_work_file(*path, args.entries);
}

}  // namespace qn::projects
