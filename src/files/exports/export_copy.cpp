/*
 * Copies a list of source and destination pairs one after another, leaving alone those whose
 * destination already matches. Pairs arrive as JSON; the run first adds up the source sizes for
 * the progress total, then for each item compares metadata, copies where needed and sends
 * progress. An item's error turns into text in the report instead of ending the loop, which only
 * cancellation cuts short. The report's byte count also feeds the progress events.
 */
#include "files/exports/export_copy.h"

#include <filesystem>
#include <system_error>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/json.h"
#include "files/path_args.h"

namespace qn::files {

namespace {

namespace fs = std::filesystem;
namespace file_read = base::file_read;

base::Result<std::string> text_at(const base::json::Value& value, const char* what) {
    if (!value.is_string()) return base::fail(std::string("expected a string for `") + what + "`");
    return value.get<std::string>();
}

// Compared in units of 100 ns, the resolution the skip rule was made for.
bool same_enough(const file_read::FileInfo& a, const file_read::FileInfo& b) {
    if (a.size != b.size) return false;
    // Each time is cut to whole units before the subtraction. Times of 5,000,000,000 and
    // 2,000,000,000 ns give a gap of 30,000,000 units, which is not below the limit of 30,000,000,
    // so the file is copied; 2,000,000,100 gives 29,999,999 and is skipped.
    const std::int64_t gap = a.mtime_ns / 100 - b.mtime_ns / 100;
    return (gap < 0 ? -gap : gap) < kSkipToleranceNs / 100;
}

// Empty when copied, else the reason; `bytes` gets what the copy wrote.
std::optional<std::string> copy_one(const CopyItem& item, std::uint64_t& bytes) {
    auto src = path_argument(item.src);
    if (!src) return src.error().message;
    auto dst = path_argument(item.dst);
    if (!dst) return dst.error().message;
    if (dst->has_parent_path()) {
        std::error_code ec;
        fs::create_directories(dst->parent_path(), ec);
        if (ec) return base::os_error(ec.value()).message;
    }
    auto copied = base::file_io::copy_file(*src, *dst);
    if (!copied) return base::os_error(copied.error()).message;
    bytes = *copied;
    return std::nullopt;
}

std::expected<file_read::FileInfo, int> info_of(const std::string& path) {
    // An error here only means "not known to be the same": the run then goes on to copy_one, which
    // supplies the reason for the report.
    if (holds_nul(path)) return std::unexpected(EINVAL);
    return file_read::path_info(path);
}

}  // namespace

base::Result<CopyItem> CopyItem::from_json(const base::json::Value& value) {
    const base::json::Value* src = nullptr;
    const base::json::Value* dst = nullptr;
    if (value.is_array() && value.size() == 2) {
        src = &value[0];
        dst = &value[1];
    } else if (value.is_object() && value.contains("src") && value.contains("dst")) {
        src = &value["src"];
        dst = &value["dst"];
    } else {
        return base::fail("expected an object {src, dst} or a pair [src, dst]");
    }
    auto s = text_at(*src, "src");
    if (!s) return std::unexpected(s.error());
    auto d = text_at(*dst, "dst");
    if (!d) return std::unexpected(d.error());
    return CopyItem{std::move(*s), std::move(*d)};
}

ExportCopyReport export_copy_run(const ExportCopyArgs& args, const CancelCheck& cancelled, const Emitter& emit) {
    ExportCopyReport report;
    std::uint64_t total_bytes = 0;
    // Summed before anything is copied, so items later skipped or failed are included, and `bytes`
    // can end below this total.
    for (const auto& item : args.items) total_bytes += source_size(item.src);
    std::uint64_t position = 0;
    for (const auto& item : args.items) {
        if (cancelled && cancelled()) {
            report.cancelled = true;
            break;
        }
        const auto src = info_of(item.src);
        const auto dst = info_of(item.dst);
        // Counted before the outcome is known: if item 2 of 3 fails, the events carry 1 and 3.
        ++position;
        if (src && dst && same_enough(*src, *dst)) {
            ++report.skipped;
        } else {
            std::uint64_t written = 0;
            if (auto why = copy_one(item, written)) {
                report.failed.push_back({item.src, std::move(*why)});
                continue;
            }
            ++report.copied;
            report.bytes += written;
        }
        emit_export_progress(emit, {args.job, progress_file_name(item.src), position, args.items.size(), report.bytes,
                                    total_bytes});
    }
    return report;
}

}  // namespace qn::files
