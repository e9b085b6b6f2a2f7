#pragma once
// The work file of a task or project: named text entries (each a JSON text
// of the interface's, opaque here) in one of two stored forms.
//
// - JSON form, for paths whose extension is "qnd" in any ASCII case: one
//   compact object, member = entry name, value = the entry text as a JSON
//   string, members in byte order.
// - ZIP form, for every other path (the older ".qnproject" files), and read
//   also from a "qnd" file that begins with "PK": one Deflate entry per text.
//
// Entries other writers put into a file (foreign entries) survive every
// rewrite. Nothing is kept between calls and no lock is taken: the atomic
// write keeps each stored file whole, and the later of two writers wins.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "base/json_fwd.h"

namespace qn::projects {

namespace fs = std::filesystem;

// Entry name -> entry text, in byte order of the names.
using Entries = base::json::StringMap;

inline constexpr std::string_view kManifestEntry = "manifest.json";
inline constexpr std::string_view kProjectWorkFile = "project.qnd";
inline constexpr std::string_view kMismatchText = "файл проекта записался не тем, что собирали";

// False for the entries the task writer always supplies in full
// ("manifest.json", "media.json", "items.json", "elements.json" and every
// name beginning "areas/"); true for all others ("areas" included).
bool is_foreign_entry(std::string_view name);

// The text after the last dot of the path's file name (a leading dot does
// not count), if any.
std::optional<std::string> file_extension(const fs::path& path);
// The extension is "qnd" in any ASCII letter case.
bool is_json_form_path(const fs::path& path);
// Exists (links followed) and is not a folder.
bool is_file(const fs::path& path);
// Links followed: neither a folder nor anything but a plain file.
bool is_plain_file(const fs::path& path);
// The path as the commands answer it: invalid UTF-8 becomes U+FFFD.
std::string path_text(const fs::path& path);

// One JSON-form text as entries; a member named twice keeps its last value.
// "файл проекта повреждён: {reader's message}" otherwise.
base::Result<Entries> parse_json_work_file(std::string_view text);
// The JSON form of the entries.
std::string json_work_file_text(const Entries& entries);
// The entries of a whole stored file, in whichever form its bytes are:
// "PK" first or `zip_form` gives the ZIP form, else the JSON form. `path`
// names the file in the texts.
base::Result<Entries> work_file_entries(std::string bytes, bool zip_form, const fs::path& path);

// Reads either form. "файл не открылся: {}", "файл проекта повреждён: {}",
// "это не файл задачи: {}".
base::Result<Entries> read_work_file(const fs::path& path);

// Writes in the form the path asks for; the ZIP form neither creates the
// folder nor reads the file back.
base::Result<void> write_work_file(const fs::path& path, const Entries& entries);

// How the JSON writer reads its file back: the whole content or the errno.
using ReadBack = std::function<std::expected<std::string, int>(const fs::path&)>;

// The JSON-form writer: adds the foreign entries of `carry_from` (else of the
// file at `path`) that `entries` lacks, creates the folder chain, stores the
// text atomically, reads it back and compares. Answers the entries written.
base::Result<Entries> write_json_work_file(const fs::path& path, Entries entries,
                                           const std::optional<fs::path>& carry_from);
base::Result<Entries> write_json_work_file(const fs::path& path, Entries entries,
                                           const std::optional<fs::path>& carry_from, const ReadBack& read_back);

// The work file a folder's task was last saved to: among its direct files
// with the extension "qnd" (any case) other than "project.qnd" (any case),
// the one written last; on equal times the one listed first.
std::optional<fs::path> newest_work_file(const fs::path& dir);
// newest_work_file, else "project.qnd" of the folder when it is a file.
std::optional<fs::path> home_work_file(const fs::path& dir);
// Where a task whose interface knows it by `file` is written in `root`.
fs::path unit_file_for_write(const fs::path& root, const fs::path& file);
// The existing file that task is read from, if any.
std::optional<fs::path> unit_file_for_read(const fs::path& root, const fs::path& file);

struct QnprojectReadArgs {
    std::string path;
    static constexpr auto fields = std::tuple{base::field("path", &QnprojectReadArgs::path)};
};

struct QnprojectWriteArgs {
    std::string path;
    Entries entries;
    static constexpr auto fields = std::tuple{base::field("path", &QnprojectWriteArgs::path),
                                              base::field("entries", &QnprojectWriteArgs::entries)};
};

// `qnproject_read` {path} — task. The entries as one object.
base::Result<Entries> qnproject_read(const QnprojectReadArgs& args);
// `qnproject_write` {path, entries} — task.
base::Result<void> qnproject_write(const QnprojectWriteArgs& args);

}  // namespace qn::projects
