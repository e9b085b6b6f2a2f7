#pragma once
// The two outside programs the program can install and run (llama.cpp's
// server, stable-diffusion.cpp's command-line tool): their catalogue with
// the release archive of each platform, the tools folder under the storage
// root, the lookup of an installed program and the status list.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "storage/env.h"

namespace qn::ai {

inline constexpr std::string_view kToolsFolder = "_tools";
inline constexpr std::string_view kArchivePartFile = "_archive.part";
inline constexpr std::string_view kArchiveUrlFile = "_archive.url";
inline constexpr std::string_view kVersionFile = "_version";

struct ToolAsset {
    std::string version;  // written to the "_version" marker
    std::string asset;    // archive file name
    std::string sha256;   // lower-case hex; empty: not known, so never installed
    std::vector<std::string> urls;  // the maker's mirror, then the upstream release download
    std::uint64_t size = 0;         // 0: not known
};

struct ToolCatalogEntry {
    std::string id;     // also the name of the tool's folder
    std::string label;  // also the asset of the progress events
    ToolAsset windows_x64;
    std::string program_file;  // Windows: with ".exe"
    std::string program_stem;  // the same without extension: the program elsewhere
    std::string release_page;  // named in the messages that ask for a hand installation
    ToolAsset macos_arm64;
    std::optional<ToolAsset> macos_x64;
    ToolAsset linux_x64;
};

using ToolCatalog = std::vector<ToolCatalogEntry>;

// The compiled-in entries "llama" and "sd"; their mirror addresses follow
// the service host in force.
ToolCatalog builtin_tool_catalog();

// The table in force: the compiled-in one, or a test catalogue that the
// start put in its place (automation runs only).
std::shared_ptr<const ToolCatalog> tool_catalog();
// None: back to the compiled-in table.
void use_tool_catalog(std::optional<ToolCatalog> catalog);

// The entry whose id equals `id` exactly.
std::optional<ToolCatalogEntry> tool_entry(std::string_view id);

// What this build installs and runs: the asset and the program file of its platform.
const ToolAsset& platform_asset(const ToolCatalogEntry& entry);
const std::string& platform_program(const ToolCatalogEntry& entry);

// "files/_tools" under the storage root; "storage root not set" without
// one. Nothing is created.
base::Result<std::filesystem::path> tools_dir(const storage::StorageEnv& env);

// For "llama" and "sd" only: the tool's program when it exists as a file
// (links followed); none otherwise, also without a storage root.
std::optional<std::filesystem::path> installed_tool_exe(const storage::StorageEnv& env, std::string_view id);
// The program a tool runs with: the installed one, else the platform program
// on the search path (one the system's packages or the user put there).
std::optional<std::filesystem::path> find_tool_exe(const storage::StorageEnv& env, std::string_view id);

struct ToolRecord {
    std::string id;
    std::string label;
    std::string state;  // "ready" or "missing"
    std::string exe;    // given even when the program is missing
    std::string version;  // the marker trimmed; empty when missing or unreadable
    std::string pinned;
    bool automatic = false;  // this build can fetch it: its archive has a digest in the catalogue
    static constexpr auto fields = std::tuple{
        base::field("id", &ToolRecord::id),       base::field("label", &ToolRecord::label),
        base::field("state", &ToolRecord::state), base::field("exe", &ToolRecord::exe),
        base::field("version", &ToolRecord::version), base::field("pinned", &ToolRecord::pinned),
        base::field("auto", &ToolRecord::automatic),
    };
};

// Command tools_status: one record per catalogue entry in its order; a tool
// not installed but found on the search path is "ready" with that program.
// Reads only; fails only with "storage root not set".
base::Result<std::vector<ToolRecord>> tools_status(const storage::StorageEnv& env);

}  // namespace qn::ai
