#pragma once
// The file operations around exports: listing a chosen export root, writing
// and removing files inside it, its modification time and free space, files
// the page produced itself written where the user chose, and the temporary
// images of the export folder.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "storage/env.h"

namespace qn::files {

namespace fs = std::filesystem;

inline constexpr std::string_view kOutsideExportText = "вне папки вывоза";

// Free bytes for this user on the volume of `path`, or of its nearest
// existing ancestor folder; none when there is none or the query fails.
std::optional<std::uint64_t> disk_free_bytes(std::string_view path);

// "." dropped, ".." takes back the last name (never the root), nothing
// touched on disk and no link resolved.
fs::path normalize_lexically(const fs::path& path);
// Whether `target` lies strictly below `root`, both normalised lexically and
// compared component by component.
bool inside_root(const fs::path& root, const fs::path& target);

struct ExportListArgs {
    std::string dir;
    static constexpr auto fields = std::tuple{base::field("dir", &ExportListArgs::dir)};
};
// `export_list`: the files below `dir`, relative and "/"-joined, in byte
// order; links are skipped, folders descended into. Never fails.
std::vector<std::string> export_list(const ExportListArgs& args);
void export_list_walk(const fs::path& listed, const fs::path& folder, std::vector<std::string>& out);

struct ExportWriteArgs {
    std::string root;
    std::string rel;
    std::string text;
    static constexpr auto fields = std::tuple{base::field("root", &ExportWriteArgs::root),
                                              base::field("rel", &ExportWriteArgs::rel),
                                              base::field("text", &ExportWriteArgs::text)};
};
base::Result<void> export_write(const ExportWriteArgs& args);

struct ExportUnlinkArgs {
    std::string root;
    std::string rel;
    static constexpr auto fields = std::tuple{base::field("root", &ExportUnlinkArgs::root),
                                              base::field("rel", &ExportUnlinkArgs::rel)};
};
// A missing target counts as removed.
base::Result<void> export_unlink(const ExportUnlinkArgs& args);

// `export_read`: the UTF-8 text of root/rel under the rule of `export_write`;
// none when there is no such file.
using ExportReadArgs = ExportUnlinkArgs;
base::Result<std::optional<std::string>> export_read(const ExportReadArgs& args);

struct ExportPathArgs {
    std::string path;
    static constexpr auto fields = std::tuple{base::field("path", &ExportPathArgs::path)};
};
// Whole seconds since 1970 of the last write (links followed), or none.
std::optional<std::uint64_t> dir_mtime(const ExportPathArgs& args);
std::optional<std::uint64_t> disk_free(const ExportPathArgs& args);

struct WriteExportFileArgs {
    std::string path;
    std::string content;
    static constexpr auto fields = std::tuple{base::field("path", &WriteExportFileArgs::path),
                                              base::field("content", &WriteExportFileArgs::content)};
};
// Any path: the user chose it in a save dialog.
base::Result<void> write_export_file(const WriteExportFileArgs& args);

struct WriteExportBytesArgs {
    std::string path;
    std::string base64_data;
    static constexpr auto fields = std::tuple{base::field("path", &WriteExportBytesArgs::path),
                                              base::field("base64Data", &WriteExportBytesArgs::base64_data)};
};
base::Result<void> write_export_bytes(const WriteExportBytesArgs& args);

struct CopyExportToArgs {
    std::string src;
    std::string dir;
    std::string name;
    static constexpr auto fields = std::tuple{base::field("src", &CopyExportToArgs::src),
                                              base::field("dir", &CopyExportToArgs::dir),
                                              base::field("name", &CopyExportToArgs::name)};
};
// The copy keeps the source's mode and modification time; answers its path.
base::Result<std::string> copy_export_to(const CopyExportToArgs& args);

struct DeleteExportTempArgs {
    std::vector<std::string> names;
    static constexpr auto fields = std::tuple{base::field("names", &DeleteExportTempArgs::names)};
};
// The number of entries of the export folder removed; failures are not counted.
base::Result<std::uint64_t> delete_export_temp(const storage::StorageEnv& env, const DeleteExportTempArgs& args);

}  // namespace qn::files
