#pragma once
// The work file in a task's home folder: reading it with progress events,
// writing it, the one-time safety copy of the folder's older files into the
// hidden ".qn/backup" on the first write, bringing those older files up to
// date on that write, and the bind mode in which a task stays with the
// ".qnproject" file it was opened from.
//
// Writes for one home folder are serialised (its PathLock): two first
// writes at once would otherwise remove each other's staging folder.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "files/copyjob.h"
#include "projects/work_file.h"

namespace qn::projects {

inline constexpr std::string_view kUnitReadEvent = "unit-read";
inline constexpr std::string_view kServiceFolder = ".qn";
inline constexpr std::string_view kBackupFolder = "backup";
inline constexpr std::string_view kBackupStaging = "backup.part";
// Progress is reported after each piece of this size.
inline constexpr std::size_t kUnitReadChunk = 1'048'576;

// The manifest's "id" and "savedAt" ("" when absent or no string).
struct ManifestStamp {
    std::string id;
    std::string saved_at;
    bool operator==(const ManifestStamp&) const = default;
};

// None unless the text is a JSON object whose "id" is a string.
std::optional<ManifestStamp> manifest_stamp(std::string_view manifest_text);
// The stamp of the "manifest.json" entry of a ZIP-form file.
std::optional<ManifestStamp> container_stamp(const fs::path& path);
// The extension is "qnproject" in any ASCII letter case.
bool is_legacy_ext(const fs::path& path);

// (bytes read so far, the file's size or 0)
using ReadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// The work file `unit_file_for_read` finds, read in pieces with a report
// before the first and after each. "файла задачи нет: {file}",
// "файл задачи не читается: {}", and the reader's texts.
base::Result<Entries> read_unit_home(const fs::path& root, const fs::path& file, const ReadProgress& progress);
// The same, but a ".qnproject" `file` wins over the work file beside it when
// that belongs to another task or was saved earlier.
base::Result<Entries> read_bound_unit_home(const fs::path& root, const fs::path& file, const ReadProgress& progress);

// How the safety copy copies one file: the bytes copied, or the errno.
using CopyFile = std::function<std::expected<std::uint64_t, int>(const fs::path& from, const fs::path& to)>;

// The whole write with the folder's lock held; answers the work file's path.
base::Result<std::string> write_unit_home(const fs::path& root, const fs::path& file, Entries entries, bool bind,
                                          const CopyFile& copy);

struct UnitHomeReadArgs {
    std::string root;
    std::string file;
    std::optional<std::string> job;
    std::optional<bool> bind;
    static constexpr auto fields =
        std::tuple{base::field("root", &UnitHomeReadArgs::root), base::field("file", &UnitHomeReadArgs::file),
                   base::field("job", &UnitHomeReadArgs::job), base::field("bind", &UnitHomeReadArgs::bind)};
};

struct UnitHomeWriteArgs {
    std::string root;
    std::string file;
    Entries entries;
    std::optional<bool> bind;
    static constexpr auto fields =
        std::tuple{base::field("root", &UnitHomeWriteArgs::root), base::field("file", &UnitHomeWriteArgs::file),
                   base::field("entries", &UnitHomeWriteArgs::entries), base::field("bind", &UnitHomeWriteArgs::bind)};
};

// `unit_home_read` — task. With a job, "unit-read" {job, done, total} goes
// out through `emit` at the start and after each piece.
base::Result<Entries> unit_home_read(const UnitHomeReadArgs& args, const files::Emitter& emit);
// `unit_home_write` — task. The path of the work file, found again after
// the write.
base::Result<std::string> unit_home_write(const UnitHomeWriteArgs& args);

}  // namespace qn::projects
