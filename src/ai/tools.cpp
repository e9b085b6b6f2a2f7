/*
 * Holds the catalogue of outside programs and finds the program that belongs to an entry. Each
 * lookup starts from tool_catalog(), which hands out the replacement table if one was set and
 * otherwise builds the compiled-in one afresh. A program is searched first under the tools folder,
 * at the entry's id and platform program name, and then on the system's search path. The only
 * state kept between calls is the replacement table, guarded by one mutex; readers hold a shared
 * pointer to it, so they work on after the lock is released.
 */
#include "ai/tools.h"

#include <mutex>
#include <system_error>

#include <fmt/core.h>

#include "base/file_io.h"
#include "base/process.h"
#include "base/text.h"
#include "files/file_index.h"
#include "net/settings.h"

namespace qn::ai {
namespace {

namespace fs = std::filesystem;

// Guards the pointer below, not the table behind it: the table is const once published, so it is
// read without the lock.
std::mutex g_catalog_mutex;
// Null means that the compiled-in table is in force.
std::shared_ptr<const ToolCatalog> g_test_catalog;

// One release of a tool: where it is published and the archive of each platform.
struct Release {
    // Serves as the lookup key, the folder name under the tools folder and a part of the mirror
    // address.
    const char* id;
    const char* label;
    const char* program_stem;
    const char* owner_project;  // "{owner}/{project}" on the public code host
    // The release tag exactly as published, since both download addresses and the release page are
    // built from it.
    const char* version;
    const char* windows;
    std::uint64_t windows_size;
    const char* macos_arm64;
    std::uint64_t macos_arm64_size;
    const char* macos_x64;  // null: none
    std::uint64_t macos_x64_size;
    const char* linux_x64;
};

// The mirror first, then the upstream release download.
ToolAsset asset_of(const Release& release, const char* asset, std::uint64_t size) {
    ToolAsset a;
    a.version = release.version;
    a.asset = asset;
    a.urls = {fmt::format("https://{}/assets/tools/{}/{}/{}", net::service_host(), release.id, release.version, asset),
              fmt::format("https://github.com/{}/releases/download/{}/{}", release.owner_project, release.version, asset)};
    a.size = size;
    return a;
}

// The digests of the release archives are not pinned in this build, nor the
// sizes of the Linux ones: an archive without its digest is never installed.
ToolCatalogEntry entry_of(const Release& release) {
    ToolCatalogEntry e;
    e.id = release.id;
    e.label = release.label;
    e.windows_x64 = asset_of(release, release.windows, release.windows_size);
    e.program_stem = release.program_stem;
    // Needs the stem set on the line above: "llama-server" gives "llama-server.exe".
    e.program_file = e.program_stem + ".exe";
    e.release_page = fmt::format("https://github.com/{}/releases/tag/{}", release.owner_project, release.version);
    e.macos_arm64 = asset_of(release, release.macos_arm64, release.macos_arm64_size);
    // "sd" has no such archive. Its null name must not reach asset_of, which would build a
    // std::string from it.
    if (release.macos_x64 != nullptr) e.macos_x64 = asset_of(release, release.macos_x64, release.macos_x64_size);
    e.linux_x64 = asset_of(release, release.linux_x64, 0);
    return e;
}

constexpr Release kLlama{"llama", "Движок llama.cpp", "llama-server", "ggml-org/llama.cpp", "b11149",
                         "llama-b11149-bin-win-vulkan-x64.zip", 32126960,
                         "llama-b11149-bin-macos-arm64.tar.gz", 11189509,
                         "llama-b11149-bin-macos-x64.tar.gz", 11237080,
                         "llama-b11149-bin-ubuntu-vulkan-x64.tar.gz"};
constexpr Release kSd{"sd", "Движок stable-diffusion.cpp", "sd-cli", "leejet/stable-diffusion.cpp", "master-908-88411ef",
                      "sd-master-88411ef-bin-win-vulkan-x64.zip", 31966664,
                      "sd-master-88411ef-bin-Darwin-macOS-26.6.2-arm64.zip", 34389489,
                      nullptr, 0,
                      "sd-master-88411ef-bin-Linux-Ubuntu-24.04-x86_64.zip"};

bool is_file(const fs::path& path) {
    std::error_code ec;
    // The error code only keeps status() from throwing. A path that is absent or cannot be
    // examined yields a type other than a regular file, so the answer is false.
    return fs::is_regular_file(fs::status(path, ec));
}

std::string read_version(const fs::path& marker) {
    // A missing marker is no error: the version is then simply empty.
    auto text = base::file_io::read_all(marker);
    if (!text) return {};
    return std::string(base::text::trim_unicode(base::text::to_valid_utf8(*text)));
}

fs::path program_path(const fs::path& tools, const ToolCatalogEntry& entry) {
    return tools / entry.id / platform_program(entry);
}

std::optional<fs::path> on_search_path(const ToolCatalogEntry& entry) {
    auto found = base::find_on_search_path(platform_program(entry));
    if (!found) return std::nullopt;
    return fs::path(*found);
}

}  // namespace

ToolCatalog builtin_tool_catalog() { return {entry_of(kLlama), entry_of(kSd)}; }

std::shared_ptr<const ToolCatalog> tool_catalog() {
    {
        std::lock_guard lock(g_catalog_mutex);
        if (g_test_catalog) return g_test_catalog;
    }
    // Built anew on each call and not cached, because the mirror addresses contain the service
    // host in force at that moment.
    return std::make_shared<const ToolCatalog>(builtin_tool_catalog());
}

void use_tool_catalog(std::optional<ToolCatalog> catalog) {
    std::lock_guard lock(g_catalog_mutex);
    // Swaps the pointer only. A caller that already holds the former table keeps it alive and sees
    // no change in it.
    g_test_catalog = catalog ? std::make_shared<const ToolCatalog>(std::move(*catalog)) : nullptr;
}

std::optional<ToolCatalogEntry> tool_entry(std::string_view id) {
    // The local pointer keeps the table alive during the loop, even if use_tool_catalog replaces
    // it meanwhile. The entry is returned as a copy for the same reason.
    const auto catalog = tool_catalog();
    for (const auto& entry : *catalog) {
        if (entry.id == id) return entry;
    }
    return std::nullopt;
}

// Returns a reference into `entry`, so the entry must outlive the result; do not pass a temporary
// and keep the reference.
const ToolAsset& platform_asset(const ToolCatalogEntry& entry) {
#if defined(_WIN32)
    return entry.windows_x64;
#else
    return entry.linux_x64;
#endif
}

const std::string& platform_program(const ToolCatalogEntry& entry) {
#if defined(_WIN32)
    return entry.program_file;
#else
    return entry.program_stem;
#endif
}

base::Result<fs::path> tools_dir(const storage::StorageEnv& env) {
    auto files = files::files_path(env);
    if (!files) return std::unexpected(files.error());
    return *files / std::string(kToolsFolder);
}

std::optional<fs::path> installed_tool_exe(const storage::StorageEnv& env, std::string_view id) {
    // Other ids of a replacement table stop here, and find_tool_exe then goes on to the search
    // path for them.
    if (id != "llama" && id != "sd") return std::nullopt;
    auto entry = tool_entry(id);
    auto tools = tools_dir(env);
    if (!entry || !tools) return std::nullopt;
    fs::path exe = program_path(*tools, *entry);
    if (!is_file(exe)) return std::nullopt;
    return exe;
}

std::optional<fs::path> find_tool_exe(const storage::StorageEnv& env, std::string_view id) {
    if (auto installed = installed_tool_exe(env, id)) return installed;
    auto entry = tool_entry(id);
    if (!entry) return std::nullopt;
    return on_search_path(*entry);
}

base::Result<std::vector<ToolRecord>> tools_status(const storage::StorageEnv& env) {
    auto tools = tools_dir(env);
    if (!tools) return std::unexpected(tools.error());
    std::vector<ToolRecord> records;
    const auto catalog = tool_catalog();
    for (const auto& entry : *catalog) {
        // This path stays in the record when no program is found anywhere, so a "missing" tool
        // still shows where its program is expected.
        fs::path exe = program_path(*tools, entry);
        bool ready = is_file(exe);
        if (!ready) {
            if (auto found = on_search_path(entry)) {
                exe = std::move(*found);
                ready = true;
            }
        }
        // The version comes from the marker in the tools folder even when the program was found on
        // the search path, so a "ready" tool can have an empty version.
        records.push_back(ToolRecord{entry.id, entry.label, ready ? "ready" : "missing",
                                     base::text::to_valid_utf8(exe.string()),
                                     read_version(*tools / entry.id / std::string(kVersionFile)),
                                     platform_asset(entry).version,
                                     !base::text::is_blank(platform_asset(entry).sha256)});
    }
    return records;
}

}  // namespace qn::ai
