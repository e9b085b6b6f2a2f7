/*
 * Copies a file by way of a partial file beside the target, with progress events and cancelling by
 * job id. copy_file_job takes the size of the source, lets fill_part copy, sync and check the
 * partial file, and only then puts it in place by a rename or the caller's finish step. On failure
 * the partial file is removed. The registry links a running copy to copy_cancel through a shared
 * flag per id, guarded by a mutex.
 */
#include "files/copyjob.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/fd.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/json.h"

namespace qn::files {

namespace {

namespace fs = std::filesystem;
namespace file_io = base::file_io;
namespace file_read = base::file_read;
using Clock = std::chrono::steady_clock;

// 8 × 1048576 = 8388608 bytes at most per step, which also bounds how much is copied between two
// looks at the cancel flag.
constexpr std::size_t kCopyStep = 8u << 20;
// Applies to events inside the loop only; the first and the final one are sent regardless.
constexpr auto kEventGap = std::chrono::milliseconds(200);


// The copy loop: the kernel moves the data where it can, else an 8 MiB buffer.
class Pump {
public:
    Pump(const base::Fd& from, const base::Fd& to) : from_(from), to_(to) {}

    // Bytes moved, 0 at the end of the source, or the errno.
    std::expected<std::size_t, int> step() {
        if (kernel_) {
            auto n = file_io::copy_range(from_, to_, kCopyStep);
            if (n || !file_io::copy_range_unsupported(n.error())) return n;
            // The switch is permanent, and the buffer is allocated only here, so a copy the kernel
            // can do never pays for it.
            kernel_ = false;
            buffer_.assign(kCopyStep, 0);
        }
        auto n = file_read::read_some(from_, buffer_);
        if (!n || *n == 0) return n;
        const int err = file_io::write_all(to_, std::string_view(reinterpret_cast<const char*>(buffer_.data()), *n));
        if (err != 0) return std::unexpected(err);
        return *n;
    }

private:
    // Held by reference, so both descriptors must outlive the pump.
    const base::Fd& from_;
    const base::Fd& to_;
    bool kernel_ = true;
    std::vector<std::uint8_t> buffer_;
};

// Without an id there is no flag, so such a copy cannot be cancelled and end() does nothing.
struct Job {
    std::optional<std::string> id;
    CancelFlag flag;
    bool cancelled() const { return flag && flag->load(); }
    void end() const {
        if (id) copy_job_registry().remove(*id);
    }
};

// Everything from the open files to the synced, checked partial file.
base::Result<void> fill_part(const fs::path& src, const fs::path& part, std::uint64_t total, const Job& job,
                             const Emitter& emit, const CopyClock& clock) {
    const auto now = [&clock] { return clock ? clock() : Clock::now(); };
    auto from = file_read::open_read(src);
    if (!from) return std::unexpected(base::os_error(from.error()));
    auto to = file_read::create_no_follow(part, 0666);
    if (!to) return std::unexpected(base::os_error(to.error()));
    file_read::advise_sequential(*from);
    auto last = now();
    std::uint64_t done = 0;
    emit_file_copy(emit, job.id, total, done);
    Pump pump(*from, *to);
    for (;;) {
        // Looked at before each step, so a flag already set stops the copy before any data moves.
        if (job.cancelled()) return base::fail(std::string(kCancelledText));
        auto n = pump.step();
        if (!n) return std::unexpected(base::os_error(n.error()));
        if (*n == 0) break;
        done += *n;
        if (const auto at = now(); at - last >= kEventGap) {
            last = at;
            emit_file_copy(emit, job.id, total, done);
        }
    }
    // Synced before the check and before the caller's rename, so the target name is not given to
    // data still waiting to be written.
    if (int err = file_io::sync(*to); err != 0) return std::unexpected(base::os_error(err));
    auto written = file_read::info(*to);
    // A size that cannot be read counts as 0.
    const std::uint64_t on_disk = written ? written->size : 0;
    // Both counts must equal the size taken at the start. If a source of 100 bytes shrinks to 60
    // meanwhile, the text says 60 of 100; growth to 130 fails too.
    if (done != total || on_disk != total) return base::fail(copy_incomplete_text(std::min(done, on_disk), total));
    emit_file_copy(emit, job.id, total, total);
    return {};
}

}  // namespace

std::string copy_incomplete_text(std::uint64_t written, std::uint64_t total) {
    return fmt::format(
        "копия неполная: {} из {} байт — на диске не хватило места или файл изменился во время копирования", written,
        total);
}

CancelFlag CopyJobRegistry::flag(const std::string& job) {
    std::lock_guard lock(mutex_);
    CancelFlag& slot = flags_[job];
    // Whoever asks first creates the flag. A cancel that comes before its copy thus leaves a set
    // flag, which the copy then picks up.
    if (!slot) slot = std::make_shared<std::atomic<bool>>(false);
    return slot;
}

void CopyJobRegistry::remove(const std::string& job) {
    std::lock_guard lock(mutex_);
    // Drops only the registry's share; a copy or canceller holding the pointer can go on using it.
    flags_.erase(job);
}

CopyJobRegistry& copy_job_registry() {
    static CopyJobRegistry* registry = new CopyJobRegistry;  // copies may still end during exit
    return *registry;
}

CancelFlag copy_job_cancel_flag(const std::string& job) { return copy_job_registry().flag(job); }

void emit_job_progress(const Emitter& emit, std::string_view event, const std::optional<std::string>& job,
                       std::uint64_t done, std::uint64_t total) {
    if (!emit || !job) return;
    try {
        base::json::Record payload = base::json::Record::object();
        payload["job"] = *job;
        payload["done"] = done;
        payload["total"] = total;
        emit(std::string(event), base::json::write(payload));
    } catch (...) {
        // Progress is advisory: a lost event must not stop the work.
    }
}

void emit_file_copy(const Emitter& emit, const std::optional<std::string>& job, std::uint64_t total,
                    std::uint64_t done) {
    emit_job_progress(emit, kFileCopyEvent, job, done, total);
}

base::Result<std::uint64_t> copy_file_job(const fs::path& src, const fs::path& dst, const std::optional<std::string>& job,
                                          const Emitter& emit, const CopyFinish& finish, const CopyClock& clock) {
    auto source = file_read::path_info(src);
    if (!source) return std::unexpected(base::os_error(source.error()));
    const std::uint64_t total = source->size;
    // The suffix is added to the full target path, so both lie in one folder and the rename
    // replaces the target in one step.
    const fs::path part = fs::path(dst.native() + std::string(kPartSuffix));
    Job running{job, job ? copy_job_cancel_flag(*job) : nullptr};
    auto filled = fill_part(src, part, total, running, emit, clock);
    running.end();
    if (!filled) {
        file_io::remove_file(part);
        return std::unexpected(std::move(filled.error()));
    }
    // `finish` replaces the rename and must return 0 or an errno.
    if (int err = finish ? finish(part) : file_io::rename_path(part, dst); err != 0) {
        file_io::remove_file(part);
        return std::unexpected(base::os_error(err));
    }
    // Syncs the folder so the new name lasts too; a bare "a.txt" has an empty parent, hence ".".
    file_io::sync_folder(dst.parent_path().empty() ? fs::path(".") : dst.parent_path());
    return total;
}

void copy_cancel(const CopyCancelArgs& args) { copy_job_cancel_flag(args.job)->store(true); }

}  // namespace qn::files
