#pragma once
// `export_copy`: many files, each to its own destination, as one cancellable
// job with one "export:progress" event per copied or skipped file. The copy
// is incremental: a destination of the same size and a last-write time less
// than 3 s away is left alone. A file that cannot be copied is reported in
// the answer and the job goes on.
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json_fwd.h"
#include "files/exports/export_progress.h"

namespace qn::files {

// An object {src, dst} or a pair [src, dst].
struct CopyItem {
    std::string src;
    std::string dst;
    static base::Result<CopyItem> from_json(const base::json::Value& value);
};

struct ExportCopyArgs {
    std::string job;
    std::vector<CopyItem> items;
    static constexpr auto fields = std::tuple{base::field("job", &ExportCopyArgs::job),
                                              base::field("items", &ExportCopyArgs::items)};
};

struct FailedItem {
    std::string src;
    std::string why;
    static constexpr auto fields = std::tuple{base::field("src", &FailedItem::src), base::field("why", &FailedItem::why)};
};

struct ExportCopyReport {
    std::uint64_t copied = 0;
    std::uint64_t skipped = 0;
    std::uint64_t bytes = 0;
    std::vector<FailedItem> failed;
    bool cancelled = false;
    static constexpr auto fields = std::tuple{
        base::field("copied", &ExportCopyReport::copied), base::field("skipped", &ExportCopyReport::skipped),
        base::field("bytes", &ExportCopyReport::bytes), base::field("failed", &ExportCopyReport::failed),
        base::field("cancelled", &ExportCopyReport::cancelled)};
};

// Last-write times this close (in ns) count as the same for the skip rule.
inline constexpr std::int64_t kSkipToleranceNs = 3'000'000'000;

// The job's loop; `cancelled` is polled before each item. Never fails.
ExportCopyReport export_copy_run(const ExportCopyArgs& args, const CancelCheck& cancelled, const Emitter& emit);

}  // namespace qn::files
