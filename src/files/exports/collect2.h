#pragma once
// Collecting a project into one ZIP archive and unpacking such an archive
// into a fresh folder beside it.
//
// The archive: item files stored as they are, generated documents deflated
// as compact JSON, every entry dated 1980-01-01 00:00, UTF-8 names, no
// folder entries, ZIP64 where a size needs it. It is written to
// "<out>.part", synced, and renamed to `out` (or a free name beside it)
// without ever replacing a file. Problems are listed in the report; the
// command itself does not fail once started.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json_fwd.h"
#include "files/exports/export_copy.h"
#include "files/exports/export_progress.h"

namespace qn::files {

namespace fs = std::filesystem;

inline constexpr std::string_view kBadEntryNameText = "bad name";
inline constexpr std::size_t kCollectChunk = 1u << 20;

// The project folders' naming rules, handed down by the program.
struct CollectNaming {
    std::function<std::string(std::string_view)> clean_file_name;
    std::function<fs::path(const fs::path& parent, std::string_view name)> free_folder_name;
};

struct ZipItem {
    std::string src;
    std::string rel;
    static constexpr auto fields = std::tuple{base::field("src", &ZipItem::src), base::field("rel", &ZipItem::rel)};
};

struct ZipDoc {
    std::string rel;
    base::json::StringMap entries;
    static constexpr auto fields = std::tuple{base::field("rel", &ZipDoc::rel), base::field("entries", &ZipDoc::entries)};
};

struct CollectZipArgs {
    std::string job;
    std::string out;
    std::vector<ZipItem> items;
    std::vector<ZipDoc> docs;
    std::optional<std::vector<std::string>> pool;
    std::optional<std::string> pool_prefix;
    static constexpr auto fields = std::tuple{
        base::field("job", &CollectZipArgs::job),     base::field("out", &CollectZipArgs::out),
        base::field("items", &CollectZipArgs::items), base::field("docs", &CollectZipArgs::docs),
        base::field("pool", &CollectZipArgs::pool),   base::field("poolPrefix", &CollectZipArgs::pool_prefix)};
};

// An item packed under another name than its own, which an earlier entry
// already held (letter case aside).
struct RenamedItem {
    std::string src;
    std::string name;
    static constexpr auto fields = std::tuple{base::field("src", &RenamedItem::src), base::field("name", &RenamedItem::name)};
};

struct CollectZipReport {
    std::optional<std::string> path;
    std::uint64_t copied = 0;
    std::uint64_t bytes = 0;
    std::vector<FailedItem> failed;
    bool cancelled = false;
    std::vector<RenamedItem> renamed;
    static constexpr auto fields = std::tuple{
        base::field("path", &CollectZipReport::path),     base::field("copied", &CollectZipReport::copied),
        base::field("bytes", &CollectZipReport::bytes),   base::field("failed", &CollectZipReport::failed),
        base::field("cancelled", &CollectZipReport::cancelled), base::field("renamed", &CollectZipReport::renamed)};
};

// Texts for items that are not packed because they are no regular file.
inline constexpr std::string_view kFolderItemText = "это папка, а не файл";
inline constexpr std::string_view kSpecialItemText = "это не обычный файл (канал, устройство или сокет)";

// `name` when no entry in `in_use` (lower-cased) holds it, else the first
// free "<stem> (n)<extension>" from n = 2; the result is added to `in_use`.
std::string distinct_entry_name(const std::string& name, std::set<std::string>& in_use);

// The entry name of `rel`: "/" and "\" separate, empty and "." parts drop;
// none when nothing is left or a part is ".." or holds ":".
std::optional<std::string> zip_entry_name(std::string_view rel);

// "<clean name>.zip" in `parent`, or "<clean name> (n).zip" for n up to 999,
// free together with its ".part"; past that the process id stands for n.
fs::path free_zip_name(const CollectNaming& naming, const fs::path& parent, std::string_view name);

// `collect_zip`: the pool files (names inside `media`, when it is known) join
// the items under "<poolPrefix>/.qn/pool/"; then the archive is written.
CollectZipReport collect_zip_start(const CollectNaming& naming, const std::optional<fs::path>& media,
                                   const CollectZipArgs& args, const CancelCheck& cancelled, const Emitter& emit);

struct CollectFreeZipArgs {
    std::string parent;
    std::string name;
    static constexpr auto fields = std::tuple{base::field("parent", &CollectFreeZipArgs::parent),
                                              base::field("name", &CollectFreeZipArgs::name)};
};
std::string collect_free_zip(const CollectNaming& naming, const CollectFreeZipArgs& args);

struct CollectUnzipArgs {
    std::string path;
    static constexpr auto fields = std::tuple{base::field("path", &CollectUnzipArgs::path)};
};

struct UnzipReport {
    std::string dir;
    std::optional<std::string> file;
    std::uint64_t files = 0;
    std::uint64_t skipped = 0;  // unsafe names and link entries
    static constexpr auto fields = std::tuple{
        base::field("dir", &UnzipReport::dir), base::field("file", &UnzipReport::file),
        base::field("files", &UnzipReport::files), base::field("skipped", &UnzipReport::skipped)};
};

// `collect_unzip`: into a fresh folder beside the archive; entries that
// would land outside it, and link entries, are skipped and counted.
// Errors: "архив не открылся: {}", "это не архив: {}", the system's or the
// archive reader's text.
base::Result<UnzipReport> collect_unzip(const CollectNaming& naming, const CollectUnzipArgs& args);

// The first project file (".qnd" before ".qnproject", any letter case)
// directly in `folder`, in listing order otherwise.
std::optional<fs::path> find_project_file(const fs::path& folder);

}  // namespace qn::files
