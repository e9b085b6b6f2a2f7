#pragma once
// One turn of a queued download: the item's file list from the service,
// the free-space check, each unfinished file fetched into its part file
// and checked against its SHA-256, then the acknowledgement, the registry
// entry and the job's removal. Blocking; the engine runs it off the main
// thread, one job at a time.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fb/engine/job_outcome.h"
#include "fb/frame.h"
#include "fb/store/records.h"
#include "fb/store/registry.h"
#include "fb/xfer/upload.h"
#include "net/download.h"

namespace qn::fb {

// Room kept free beyond what is still to come.
inline constexpr std::uint64_t kDlFreeMargin = std::uint64_t{1} << 30;
// Checksum mismatches after which the job is left stuck.
inline constexpr std::uint32_t kDlMismatchLimit = 5;

// Bytes available on the volume of the nearest existing folder at or above
// `folder`; none when that cannot be told.
std::optional<std::uint64_t> volume_free_bytes(const std::filesystem::path& folder);

struct DlJobEnv {
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_bytes = volume_free_bytes;
    net::DlOptions limits;  // 60 s stall, 7,200 s per file
    bool local_service = service_on_loopback();  // storage on loopback allowed
};

// One name per file, same order: the safe form of its name, or
// "<file_id>-<safe name>" for every file whose safe name another shares.
std::vector<std::string> local_file_names(const std::vector<DlFile>& files);

// Whether a declared digest is 64 hexadecimal digits (either case).
bool well_formed_sha256(std::string_view digest);

// Never fails by itself: every failure is a Later or Stuck with its code.
JobOutcome run_dl_job(const FbContext& ctx, ItemKind kind, std::int64_t id, const DlJobEnv& env = {});

}  // namespace qn::fb
