#pragma once
// Link files: a small JSON text "<target's file name>.qnlink" in a project
// folder that stands for a file kept elsewhere. Written in one exact layout,
// read strictly; the target itself is never looked at.
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"

namespace qn::projects {

inline constexpr std::string_view kLinkKind = "qn-link/1";
inline constexpr std::string_view kLinkExtension = "qnlink";

struct LinkFile {
    std::string target;  // as it was given when the link was made
    std::string kind;
};

// The name of the link file for `original`: its last component (a trailing
// separator does not count) followed by ".qnlink"; "file.qnlink" when it
// has none.
std::string link_file_name(const std::filesystem::path& original);

// Writes the link file for `original` into `dir` (made with its parents when
// missing), replacing one of that name; flushed to disk and noted as the
// program's own change. The link file's path, or the system error text.
base::Result<std::filesystem::path> write_link_file(const std::filesystem::path& dir,
                                                    const std::filesystem::path& original);

// The record of the link file at `path`, or none when it is no link file:
// another extension (letter case counts), unreadable, not one JSON object
// with exactly one string `target` and one string `kind`. Never fails.
std::optional<LinkFile> read_link_file(const std::filesystem::path& path);

// The target of the link file at `path`, else `path` itself.
std::string resolve_link(const std::string& path);

struct ProjfsLinkArgs {
    std::string dir;
    std::string original;
    static constexpr auto fields =
        std::tuple{base::field("dir", &ProjfsLinkArgs::dir), base::field("original", &ProjfsLinkArgs::original)};
};

// `projfs_link` {dir, original} — task. The link file's path.
base::Result<std::string> projfs_link(const ProjfsLinkArgs& args);

}  // namespace qn::projects
