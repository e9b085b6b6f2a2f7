// The listing, resolution, stamp, saved-file and new-folder commands.
#include "projects/projfs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/file_name.h"
#include "base/text.h"
#include "projects/link_file.h"
#include "projects/own_changes.h"

namespace qn::projects {

namespace fs = std::filesystem;
using base::file_read::FileKind;

namespace {

constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";
constexpr std::string_view kLinkSuffix = ".qnlink";
constexpr std::string_view kSaveExtension = "qnproj";

// A folder already ending in "/" gets no second one: "/" with "a" gives "/a", "/p" with "a" gives
// "/p/a".
std::string joined(const std::string& folder, const std::string& name) {
    if (folder.ends_with('/')) return folder + name;
    return folder + "/" + name;
}

// Cuts every suffix at the end, so "a.txt.qnlink.qnlink" becomes "a.txt".
std::string without_link_suffix(std::string name) {
    while (name.ends_with(kLinkSuffix)) name.resize(name.size() - kLinkSuffix.size());
    return name;
}

bool reachable(const std::string& path) { return base::file_read::path_info(path).has_value(); }

// Keeps two forms of the path apart: the raw bytes from the disk serve for reading the link and
// stay in here, while the entry carries text mended to valid UTF-8. After mending, the text may no
// longer spell the name on disk.
ProjfsEntry entry_of(const std::string& folder, const base::file_io::DirEntry& listed) {
    const std::string raw_path = joined(folder, listed.name);
    ProjfsEntry entry;
    entry.path = base::text::to_valid_utf8(raw_path);
    entry.name = base::text::to_valid_utf8(listed.name);
    entry.dir = listed.info.kind == FileKind::directory;
    entry.size = entry.dir ? 0 : listed.info.size;
    if (!entry.dir) {
        if (auto link = read_link_file(raw_path)) {
            entry.link = true;
            // Asked before the next line moves the target text out of `link`.
            entry.missing = !reachable(link->target);
            entry.target = std::move(link->target);
            entry.name = without_link_suffix(std::move(entry.name));
        }
    }
    return entry;
}

// Sorts through a side array so that each name is lower-cased once and not at every comparison.
// Equal keys keep the order in which they were read.
void sort_entries(std::vector<ProjfsEntry>& entries) {
    struct Keyed {
        std::string key;
        ProjfsEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    // The braces evaluate left to right, so the key is taken from the name before the entry is
    // moved away.
    for (auto& entry : entries) keyed.push_back(Keyed{base::text::lowercase_full(entry.name), std::move(entry)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // The kind decides before the name: a folder "b" comes ahead of a file "a".
        if (a.entry.dir != b.entry.dir) return a.entry.dir;
        return a.key < b.key;  // std::string compares bytes as unsigned
    });
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = std::move(keyed[i].entry);
}

// Whole milliseconds since 1970, rounded down; 0 before 1970.
std::int64_t whole_ms(std::int64_t ns) { return ns <= 0 ? 0 : ns / 1'000'000; }

}  // namespace

base::Result<std::vector<ProjfsEntry>> projfs_scan(const ProjfsDirArgs& args) {
    auto reader = base::file_io::DirReader::open(args.dir);
    if (!reader) return std::unexpected(base::os_error(reader.error()));
    std::vector<ProjfsEntry> entries;
    // An entry gone before it could be described is left out; an error that
    // ends the listing ends it with what was read.
    while (auto item = reader->next()) {
        if (item->described) entries.push_back(entry_of(args.dir, *item));
    }
    // Link files sort by their shortened names, because entry_of has already cut the suffix.
    sort_entries(entries);
    return entries;
}

// The answer has one element for each path in the same order, so the two lists can be paired by
// index.
std::vector<std::string> projfs_resolve(const ProjfsPathsArgs& args) {
    std::vector<std::string> out;
    out.reserve(args.paths.size());
    for (const auto& path : args.paths) out.push_back(resolve_link(path));
    return out;
}

std::optional<std::string> projfs_stamp(const ProjfsPathArgs& args) {
    auto info = base::file_read::path_info(resolve_link(args.path));
    if (!info) return std::nullopt;
    // A folder counts as size 0, so its stamp moves only with its modification time. A file of 120
    // bytes modified at 1,500,000,000 ns gives "120-1500".
    const std::uint64_t size = info->kind == FileKind::directory ? 0 : info->size;
    return fmt::format("{}-{}", size, whole_ms(info->mtime_ns));
}

base::Result<std::string> projfs_read_save(const ProjfsPathArgs& args) {
    auto extension = base::file_name::extension_of(base::file_name::name_of(args.path));
    // The name is checked before the disk is touched, so a file with another extension is refused
    // unread.
    if (!extension || *extension != kSaveExtension) return base::fail(std::string(kNotProjectFileText));
    auto bytes = base::file_io::read_all(args.path);
    if (!bytes) return std::unexpected(base::os_error(bytes.error()));
    // Unlike names in a listing, ill-formed text is refused here and not mended.
    if (!base::text::is_valid_utf8(*bytes)) return base::fail(std::string(kNotUtf8Text));
    return std::move(*bytes);
}

// A folder that exists already counts as success. The path is noted before and after the making;
// when the making fails, only the first note has been given.
base::Result<void> projfs_mkdir(const ProjfsPathArgs& args) {
    note_own_change(args.path);
    std::error_code ec;
    fs::create_directories(args.path, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    note_own_change(args.path);
    return {};
}

}  // namespace qn::projects
