#pragma once
// The self-updater: reads the configured manifest, downloads the package of
// this system beside the running executable, checks its minisign signature
// and renames it over the executable in one step. The restart is the shell's.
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
#include "update/minisign.h"
#include "update/update_offer.h"

namespace qn::update {

// The updater's one shared state: the entry the last check chose and the
// verified package waiting to be installed.
class UpdaterState {
public:
    void set_chosen(std::optional<OfferEntry> entry);
    std::optional<OfferEntry> chosen() const;
    void set_package(std::optional<std::filesystem::path> package);
    std::optional<std::filesystem::path> package() const;

private:
    mutable std::mutex mutex_;
    std::optional<OfferEntry> chosen_;
    std::optional<std::filesystem::path> package_;
};

struct UpdaterCheckAnswer {
    std::string version;
    std::string current_version;
    std::string body;
    static constexpr auto fields = std::tuple{base::field("version", &UpdaterCheckAnswer::version),
                                              base::field("currentVersion", &UpdaterCheckAnswer::current_version),
                                              base::field("body", &UpdaterCheckAnswer::body)};
};

// The endpoint template with {{target}}, {{arch}} and {{current_version}}
// filled and its host replaced by the run-time service host.
std::string updater_manifest_url(std::string_view endpoint, std::string_view current);

// Reads the manifest and keeps the chosen entry (or none) in `state`.
base::Result<std::optional<UpdaterCheckAnswer>> updater_check(UpdaterState& state, std::string_view endpoint,
                                                              std::string_view current);

struct DownloadEvents {
    std::function<void(std::uint64_t content_length)> started;  // 0 when unknown
    std::function<void(std::uint64_t chunk_length)> progress;
    std::function<void()> finished;
};

// The hidden partial file beside the executable: ".{name}.update".
std::filesystem::path partial_package_path(const std::filesystem::path& executable);

// Downloads the chosen package into the partial file and verifies it; the
// verified file is kept in `state` for install. Any failure deletes the file.
base::Result<std::filesystem::path> updater_download(UpdaterState& state, const std::filesystem::path& executable,
                                                     const MinisignKey& key, const DownloadEvents& events,
                                                     std::stop_token stop = {});

// An ELF executable for this processor, or a clear error.
base::Result<void> check_package_executable(const std::filesystem::path& package);

// Gives the package the executable's mode, syncs it, renames it over the
// executable and syncs the folder. A package that fails is deleted; the
// executable is never written in place.
base::Result<void> replace_executable(const std::filesystem::path& package, const std::filesystem::path& executable);

// The verified package of `state` installed over `executable`.
base::Result<void> updater_install(UpdaterState& state, const std::filesystem::path& executable);

}  // namespace qn::update
