#pragma once
// Installation of one catalogue model into its folder: files already on disk
// put to use, the maker's mirror list read once, then every missing file
// fetched in turn, failed attempts repeated after growing pauses. Installs
// of one model run one after the other; different models side by side.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "models/mirror_list.h"
#include "models/model_fetch.h"

namespace qn::models {

struct ModelInstallArgs {
    std::string id;
    std::optional<std::string> token;  // for sources that require a login; never stored
    static constexpr auto fields = std::tuple{base::field("id", &ModelInstallArgs::id),
                                              base::field("token", &ModelInstallArgs::token)};
};

// How an installation tells the page what it does. Each may be empty.
struct InstallReport {
    // Once the files to fetch are known: their number and the mirror state.
    std::function<void(std::uint64_t total, std::string_view note)> opened;
    // The reporting of one attempt at one file.
    std::function<ModelFetchReport(const ModelFetch&)> file;
    // The one event of a failed installation: the file, the share of it on
    // disk and the error.
    std::function<void(const ModelFetch&, double ratio, std::string_view error)> failed;
};

struct InstallClock {
    // The wait for a pause between attempts; tests shorten it and note it.
    std::function<std::chrono::steady_clock::duration(std::chrono::milliseconds pause)> wait;
    std::chrono::milliseconds stall_limit = std::chrono::seconds(60);
};

using InstallDone = std::function<void(base::Result<void>)>;

// Answers through `done`, once, from a pool thread: success when every file
// of the model is in place. Nothing blocks the caller.
void model_install(ModelInstallArgs args, InstallReport report, InstallDone done, InstallClock clock = {});

// False for the errors that no repeat can mend.
bool download_error_retryable(std::string_view error);

// The size of "{asset}.part" in the folder, 0 when there is none.
std::uint64_t asset_part_size(const std::filesystem::path& folder, const ModelAsset& asset);

// A library or a program: what the program loads or runs. Its digest comes
// from the catalogue alone, and it is never installed without one.
bool asset_is_code(const ModelAsset& asset);

// The repeats of one file: how many attempts in a row left its partial file
// no larger, and the size it had when the last one ended.
class RetryRule {
public:
    // After a failed attempt that left the partial file at `part_size`: the
    // pause before the next one, or none when the file has failed.
    std::optional<std::chrono::milliseconds> after_failure(std::uint64_t part_size, bool retryable);

private:
    bool first_ = true;
    std::uint64_t last_size_ = 0;
    unsigned fruitless_ = 0;
};

}  // namespace qn::models
