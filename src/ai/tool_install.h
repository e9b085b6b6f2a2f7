#pragma once
// Installation of one outside program of the tool catalogue into its tools
// folder: the release archive downloaded with resume from the maker's mirror,
// then from the upstream release, its size and the catalogue's digest
// checked, the program (and the libraries beside it) unpacked, and the
// version marker written once the program is in place.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "storage/env.h"

namespace qn::ai {

struct ToolInstallArgs {
    std::string id;
    static constexpr auto fields = std::tuple{base::field("id", &ToolInstallArgs::id)};
};

// The progress of an installation: model (the tool id), asset (its label),
// ratio (-1 while the size is unknown), done and total.
using ToolProgress = std::function<void(std::string_view model, std::string_view asset, double ratio,
                                        std::uint64_t done, std::uint64_t total)>;

struct ToolInstallClock {
    // The pause before a source is tried again; empty: a real sleep.
    std::function<void(std::chrono::milliseconds)> pause;
    std::chrono::milliseconds stall_limit = std::chrono::seconds(60);
};

inline constexpr std::chrono::milliseconds kToolRetryPause{1500};
inline constexpr int kToolAttemptsPerUrl = 30;

// Blocking: run it on the blocking pool. The installed program's path, or
// the failure text.
base::Result<std::string> tool_install_run(const storage::StorageEnv& env, std::string_view id,
                                           const ToolProgress& progress, const ToolInstallClock& clock = {});

using ToolInstallDone = std::function<void(const base::Result<std::string>&)>;

// The command tool_install: runs the installation on the blocking pool and
// answers through `done`. One installation per tool at a time: one asked
// for while another of the same id runs answers that one's result.
void tool_install(ToolInstallArgs args, ToolProgress progress, ToolInstallDone done, ToolInstallClock clock = {});

}  // namespace qn::ai
