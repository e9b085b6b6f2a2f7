#pragma once
// Blender as a background tool: finding it (the user's choice, the usual
// installation folders, the search path) and turning .blend files into
// binary glTF previews that the 3D area loads like any other model.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"

namespace qn::desktop {

// The Blender executable the user chose; none until the interface sends it.
// Held only for copies, never across a search or a run.
class BlendState {
public:
    std::optional<std::string> chosen() const;
    void set(std::optional<std::string> path);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> chosen_;
};

struct BlenderInfo {
    bool found = false;
    std::string path;
    std::string source;  // "settings", "installed" or "path"
    std::string version;
    static constexpr auto fields = std::tuple{base::field("found", &BlenderInfo::found),
                                              base::field("path", &BlenderInfo::path),
                                              base::field("source", &BlenderInfo::source),
                                              base::field("version", &BlenderInfo::version)};
};

// Where the search looks and how long Blender may take; tests give their own.
struct BlendEnv {
    std::filesystem::path installed_root = "/opt";  // folders "blender*" in any case
    std::string bare_name = "blender";               // looked up on the search path
    std::optional<std::string> search_path;          // PATH for that lookup; none: the program's
    std::chrono::milliseconds version_limit{20000};
    std::chrono::milliseconds convert_limit{300000};
    std::function<std::optional<std::string>()> storage_root;
};

// The trimmed first line of a "--version" answer (a carriage return before
// its line feed dropped); invalid UTF-8 repaired.
std::string version_line(std::string_view output);

// Never fails: a candidate that cannot start, prints nothing on its first
// line or does not answer within the limit is passed over.
BlenderInfo find_blender(const std::optional<std::string>& chosen, const BlendEnv& env, std::stop_token stop = {});

// None for a missing, empty or blank path; else the text as given.
void blend_set_path(BlendState& state, const std::optional<std::string>& path);
BlenderInfo blend_status(const BlendState& state, const BlendEnv& env);

// 16 hex digits naming the preview of `path` (as written, case kept) at the
// given size and modification second.
std::string preview_name(std::string_view path, std::optional<std::uint64_t> size,
                         std::optional<std::uint64_t> modified_seconds);
// The name of the file at `path` as it is now on disk.
std::string preview_name_of_file(std::string_view path);

struct BlendPreview {
    std::string path;
    bool cached = false;
    static constexpr auto fields = std::tuple{base::field("path", &BlendPreview::path),
                                              base::field("cached", &BlendPreview::cached)};
};

// The Blender script that writes the preview, carried with the program.
extern const std::string_view kExportScript;

// Waits for Blender (at most env.convert_limit); run it off the workers.
// Two calls for one preview name at a time share the first one's run.
base::Result<BlendPreview> blend_preview(const BlendState& state, const BlendEnv& env, const std::string& path);

}  // namespace qn::desktop
