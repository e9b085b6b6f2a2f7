#pragma once
// "export:progress": one event per finished file of an export copy or a
// collection, and the check for a cancelled run that both poll.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/fields.h"
#include "files/copyjob.h"

namespace qn::files {

inline constexpr std::string_view kExportProgressEvent = "export:progress";

// True once the run was cancelled (the program polls its own abort token).
using CancelCheck = std::function<bool()>;

struct ExportProgress {
    std::string job;
    std::string file;  // the last component of the source path
    std::uint64_t done = 0;  // items dealt with so far, this one included
    std::uint64_t total = 0;
    std::uint64_t bytes = 0;
    std::uint64_t total_bytes = 0;
    static constexpr auto fields = std::tuple{
        base::field("job", &ExportProgress::job),     base::field("file", &ExportProgress::file),
        base::field("done", &ExportProgress::done),   base::field("total", &ExportProgress::total),
        base::field("bytes", &ExportProgress::bytes), base::field("total_bytes", &ExportProgress::total_bytes)};
};

// The last component of `src` as valid UTF-8 ("" when it has none).
std::string progress_file_name(const std::string& src);

// Sends the event; a failure to send is dropped.
void emit_export_progress(const Emitter& emit, const ExportProgress& progress);

// The size of `src` (links followed), 0 when it cannot be read.
std::uint64_t source_size(const std::string& src);

}  // namespace qn::files
