#pragma once
// One file of a received item fetched from its pre-signed storage address
// into "<name>.part" beside its final place, resumed with a Range request
// from the part file's length. The address passes the uploads' target rule
// first; the account key never goes to storage.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "fb/frame.h"
#include "fb/xfer/upload.h"
#include "net/download.h"

namespace qn::fb {

// "progress" {dir "dl", kind, id, pct, got, total} on each change of the
// item's whole percentage; `reset` before every file so that each file
// sends one at its start.
class DlProgressState {
public:
    DlProgressState(std::string kind, std::int64_t id, std::uint64_t total, Emitter emit);
    // The next file starts with these bytes of the item already complete.
    void reset(std::uint64_t done_before);
    // `position`: bytes of the current file written so far, from its start.
    void report(std::uint64_t position);

private:
    std::string kind_;
    std::int64_t id_;
    std::uint64_t total_;
    Emitter emit_;
    std::uint64_t done_before_ = 0;
    std::uint64_t last_pct_ = std::numeric_limits<std::uint64_t>::max();
};

// Fetches `url` into `part`: a refused address as `target`, net codes as
// `net`, a status outside 2xx as `http`, a local write failure as `disk`.
// The part file stays on failure. `local_service`: see check_upload_target.
std::expected<void, XferError> download_to_part(std::string_view url, const std::filesystem::path& part,
                                                std::int64_t file_id, DlProgressState& progress,
                                                const net::DlOptions& options, bool local_service);

// The code a failed download is recorded with: an `http` status is
// "net:other" here (the storage, not the service, answered).
std::string dl_xfer_code(const XferError& error);

}  // namespace qn::fb
