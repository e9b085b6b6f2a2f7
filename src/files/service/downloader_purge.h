#pragma once
// What downloads leave in the service folders of the files area: loose files
// directly in `_tools` (each installed program keeps its own subfolder,
// which stays) and "downloads.log" in `_logs`. Emptied folders go too.
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "storage/env.h"

namespace qn::files {

inline constexpr std::string_view kToolsFolder = "_tools";
inline constexpr std::string_view kLogsFolder = "_logs";
inline constexpr std::string_view kDownloadsLog = "downloads.log";

// `purge_downloader_leftovers` — task. The number of files removed; only the
// files area itself can fail ("storage root not set" and the like), the rest
// is skipped in silence.
base::Result<std::uint32_t> purge_downloader_leftovers(const storage::StorageEnv& env);

}  // namespace qn::files
