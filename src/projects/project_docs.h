#pragma once
// The two simpler folder documents: the project folder of the older layout
// ("project.qnd" with the folders "media" and "cache") and the hub folder
// ("hub.qnhub"). Their texts belong to the interface and are stored whole;
// here the folders are made, the documents read and written, a project
// weighed, and media found and copied in under free names. Nothing is kept
// between calls and nothing is ever removed or replaced.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"

namespace qn::projects {

namespace fs = std::filesystem;

inline constexpr std::string_view kHubDocument = "hub.qnhub";
inline constexpr std::string_view kMediaFolder = "media";
inline constexpr std::string_view kCacheFolder = "cache";

struct TreeWeight {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

// The bytes and files of a tree, links followed; each folder is entered once
// (by device and inode), so links that form a cycle end. Never fails:
// what cannot be listed or read is left out.
TreeWeight folder_size_walk(const fs::path& folder);

struct ProjectSize {
    bool exists = false;
    std::uint64_t doc_bytes = 0;
    std::uint64_t media_bytes = 0;
    std::uint64_t media_files = 0;
    std::uint64_t cache_bytes = 0;
    static constexpr auto fields = std::tuple{
        base::field("exists", &ProjectSize::exists), base::field("doc_bytes", &ProjectSize::doc_bytes),
        base::field("media_bytes", &ProjectSize::media_bytes), base::field("media_files", &ProjectSize::media_files),
        base::field("cache_bytes", &ProjectSize::cache_bytes)};
};

struct ProjectMakeArgs {
    std::string parent;
    std::string name;
    static constexpr auto fields =
        std::tuple{base::field("parent", &ProjectMakeArgs::parent), base::field("name", &ProjectMakeArgs::name)};
};

struct ProjectDirArgs {
    std::string dir;
    static constexpr auto fields = std::tuple{base::field("dir", &ProjectDirArgs::dir)};
};

struct ProjectWriteArgs {
    std::string dir;
    std::string text;
    static constexpr auto fields =
        std::tuple{base::field("dir", &ProjectWriteArgs::dir), base::field("text", &ProjectWriteArgs::text)};
};

struct ProjectFindMediaArgs {
    std::string dir;
    std::string name;
    static constexpr auto fields =
        std::tuple{base::field("dir", &ProjectFindMediaArgs::dir), base::field("name", &ProjectFindMediaArgs::name)};
};

struct ProjectMediaPutArgs {
    std::string dir;
    std::string src;
    static constexpr auto fields =
        std::tuple{base::field("dir", &ProjectMediaPutArgs::dir), base::field("src", &ProjectMediaPutArgs::src)};
};

struct HubReadArgs {
    std::string path;
    static constexpr auto fields = std::tuple{base::field("path", &HubReadArgs::path)};
};

struct HubWriteArgs {
    std::string path;
    std::string text;
    static constexpr auto fields =
        std::tuple{base::field("path", &HubWriteArgs::path), base::field("text", &HubWriteArgs::text)};
};

// `project_make` {parent, name} — task. A new folder "name", else
// "name (2)", "name (3)" … (never one that exists), with "media" and
// "cache"; answers its path.
base::Result<std::string> project_make(const ProjectMakeArgs& args);
// `project_read` {dir} — task. The text of "project.qnd" (kProjectWorkFile); null when missing.
base::Result<std::optional<std::string>> project_read(const ProjectDirArgs& args);
// `project_write` {dir, text} — task.
base::Result<void> project_write(const ProjectWriteArgs& args);
// `project_alive` {dir} — task. "project.qnd" is a regular file.
bool project_alive(const ProjectDirArgs& args);
// `project_size` {dir} — task.
ProjectSize project_size(const ProjectDirArgs& args);
// `project_find_media` {dir, name} — task. "media/name", then "name", when a
// regular file; null for an absolute name or one that climbs with "..".
std::optional<std::string> project_find_media(const ProjectFindMediaArgs& args);
// `project_media_put` {dir, src} — task. "media/…" of the file: where it
// already lies inside "media", else of a copy under a free name.
base::Result<std::string> project_media_put(const ProjectMediaPutArgs& args);
// `hub_read` {path} — task. The text of "hub.qnhub" in that folder; null when missing.
base::Result<std::optional<std::string>> hub_read(const HubReadArgs& args);
// `hub_write` {path, text} — task.
base::Result<void> hub_write(const HubWriteArgs& args);

}  // namespace qn::projects
