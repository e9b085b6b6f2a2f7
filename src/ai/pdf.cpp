/*
 * Prints HTML to a PDF through a hidden window, as a chain of callbacks sharing one PrintRun.
 * prepare writes the source page and reserves a temporary PDF, open_window and hand_over work the
 * window on the main thread, and go_on merges the load event with its time limit. From the window
 * stage on, success, refusal and time-out all meet in finish, where only the first of them
 * answers. The temporary PDF is renamed over the target only there, so a failed print leaves an
 * older PDF as it was.
 */
#include "ai/pdf.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/percent.h"
#include "base/runtime.h"
#include "base/temp_files.h"
#include "base/text.h"
#include "files/file_index.h"
#include "files/pictures/export_images.h"
#include "files/sanitize.h"
#include "platform/main_thread.h"
#include "platform/print_window.h"
#include "storage/atomic.h"
#include "storage/storage.h"

namespace qn::ai {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrintTitle = "Печать";
constexpr int kPrintWidth = 900;
constexpr int kPrintHeight = 1200;
// The wording matches the default 90,000 ms of PrintBounds::print. It is fixed text, so a changed
// default has to be carried over here by hand.
constexpr std::string_view kPrintTooLong = "печать не уложилась в полторы минуты";
constexpr std::string_view kDefaultStem = "Документ";

// Unix milliseconds, never the same twice in this process: two prints that
// start in one millisecond still get a source file and a window each.
std::uint64_t print_stamp(const storage::StorageEnv& env) {
    static std::atomic<std::uint64_t> last{0};
    const auto now = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(env.now().time_since_epoch()).count());
    std::uint64_t seen = last.load();
    std::uint64_t stamp = 0;
    do {
        // The clock wins unless it stands still or runs backwards: with 1000 as the last stamp and
        // the clock still at 1000, the result is 1001. A failed exchange reloads seen, so the
        // stamp is worked out again against the other thread's value.
        stamp = std::max(now, seen + 1);
    } while (!last.compare_exchange_weak(seen, stamp));
    return stamp;
}

std::optional<std::string> file_url(const fs::path& path) {
    const std::string text = path.string();
    // A relative path, an embedded NUL or bytes that are not UTF-8 have no usable file address, so
    // the answer is none and prepare gives up before a window is opened.
    if (!path.is_absolute() || text.find('\0') != std::string::npos || !base::text::is_valid_utf8(text)) {
        return std::nullopt;
    }
    return "file://" + base::percent_encode(text, true);
}

// One call: its files, its window and how far it got.
struct PrintRun {
    PrintBounds bounds;
    PrintDone done;
    fs::path source;
    fs::path target;
    fs::path temp;  // the new PDF, renamed over the target once whole
    std::uint64_t stamp = 0;
    std::string url;
    std::optional<platform::PrintWindowId> window;  // main thread only
    // Set by whichever comes first, the loaded page or the load limit; the later one then does
    // nothing.
    std::atomic<bool> went_on{false};
    // Set once by finish. Later callbacks may still hold the run and must look at this flag before
    // acting.
    std::atomic<bool> ended{false};
    std::mutex timers_lock;
    std::vector<base::TimerHandle> timers;
};

using Run = std::shared_ptr<PrintRun>;

// Keeps the handle in the run so that finish can cancel it. Timers are added from several threads,
// hence the lock.
void after(const Run& run, std::chrono::milliseconds delay, base::Task task) {
    base::TimerHandle timer = base::Runtime::global().after(delay, std::move(task));
    std::lock_guard lock(run->timers_lock);
    run->timers.push_back(std::move(timer));
}

void on_blocking(base::Task task) {
    // The task is passed as a copy, so it can still be called here on the current thread when the
    // pool refuses it. File clean-up and the answer therefore happen either way.
    if (!base::Runtime::global().spawn_blocking(task)) task();
}

// The new PDF on the disk, then in place of the old one.
base::Result<std::string> commit_pdf(const PrintRun& run) {
    auto written = [&]() -> int {
        auto fd = base::file_read::open_read(run.temp);
        if (!fd) return fd.error();
        // The bytes must reach the disk before the rename; otherwise a power cut could leave the
        // target name on an incomplete file.
        if (int err = base::file_io::sync(*fd); err != 0) return err;
        return base::file_io::rename_path(run.temp, run.target);
    }();
    if (written != 0) {
        // The target has not been touched at this point, so dropping the temporary file is all the
        // clean-up needed.
        base::file_io::remove_file(run.temp);
        return base::fail("PDF не записался: " + base::os_error(written).message);
    }
    // Syncing the folder makes the rename itself last through a crash. Its result does not change
    // the answer, as the PDF is already in place.
    base::file_io::sync_folder(run.target.parent_path());
    return run.target.string();
}

// The one end of a call: the window closed, then the source gone, the new
// PDF kept or dropped, and the answer. The print's own outcome coming after
// the end (a print that went on past its bound) drops what it wrote.
void finish(const Run& run, platform::PrintOutcome outcome, bool from_print = false) {
    // The exchange lets exactly one caller through, even when the print's outcome and its time
    // limit arrive together.
    if (run->ended.exchange(true)) {
        if (from_print) on_blocking([temp = run->temp] { base::file_io::remove_file(temp); });
        return;
    }
    {
        std::lock_guard lock(run->timers_lock);
        for (auto& timer : run->timers) timer.cancel();
        run->timers.clear();
    }
    // The window id may be touched only on the main thread, so the close goes there first. The
    // file work then moves off it again, so that syncing a large PDF does not freeze the
    // interface.
    platform::run_on_main([run, outcome = std::move(outcome)]() mutable {
        if (run->window) platform::close_print_window(*run->window);
        run->window.reset();
        on_blocking([run, outcome = std::move(outcome)] {
            base::file_io::remove_file(run->source);
            // A placeholder that one of the two branches below always replaces.
            base::Result<std::string> answer = base::fail("");
            if (outcome) {
                answer = commit_pdf(*run);
            } else {
                base::file_io::remove_file(run->temp);
                answer = std::unexpected(outcome.error());
            }
            auto done = std::move(run->done);
            done(std::move(answer));
        });
    });
}

void hand_over(const Run& run) {
    // Without a window, or after the end, there is nothing to print.
    if (run->ended || !run->window) return;
    auto started = platform::print_window_to_pdf(*run->window, run->temp.string(),
                                                 [run](platform::PrintOutcome outcome) { finish(run, std::move(outcome), true); });
    if (!started) {
        finish(run, base::fail("окно печати не отвечает: " + started.error().message));
        return;
    }
    // Armed only once the print has started. If the outcome came first, the timer finds the run
    // ended and changes nothing.
    after(run, run->bounds.print, [run] { finish(run, base::fail(std::string(kPrintTooLong))); });
}

// The page has loaded, or its time is up: the print follows the pause.
void go_on(const Run& run) {
    // Called by both the page's load callback and the load timer. With the default bounds, a page
    // that never reports itself loaded is printed about 12,000 + 400 ms after opening.
    if (run->went_on.exchange(true)) return;
    after(run, run->bounds.settle, [run] { platform::run_on_main([run] { hand_over(run); }); });
}

void open_window(const Run& run) {
    platform::PrintWindowRequest request;
    request.label = fmt::format("pdfprint{}", run->stamp);
    request.title = std::string(kPrintTitle);
    request.width = kPrintWidth;
    request.height = kPrintHeight;
    request.url = run->url;
    auto window = platform::open_print_window(request, [run] { go_on(run); });
    if (!window) {
        finish(run, base::fail("окно печати не открылось: " + window.error().message));
        return;
    }
    // Stored on the main thread, where hand_over and finish also read it.
    run->window = *window;
    after(run, run->bounds.load, [run] { go_on(run); });
}

// The files of the call, then the window on the main thread. A failure
// here leaves nothing behind.
void prepare(const Run& run, const storage::StorageEnv& env, const std::string& html, const std::string& name) {
    // Answers directly instead of through finish, because no window or timer exists yet. Each step
    // that fails after the source was written removes that file itself first.
    auto fail_with = [&](std::string text) {
        auto done = std::move(run->done);
        done(base::fail(std::move(text)));
    };
    auto folder = pdf_export_dir(env);
    if (!folder) return fail_with(folder.error().message);
    run->stamp = print_stamp(env);
    run->source = *folder / fmt::format("print-{}.html", run->stamp);
    run->target = *folder / (pdf_doc_name(name) + ".pdf");
    if (auto written = storage::atomic_write(run->source, html); !written) {
        return fail_with("исходник печати не записался: " + written.error().message);
    }
    auto url = file_url(run->source);
    if (!url) {
        base::file_io::remove_file(run->source);
        return fail_with("путь исходника печати не переводится в адрес");
    }
    run->url = std::move(*url);
    // The temporary file lies in the export folder, next to the target, so the later rename stays
    // within one file system and can replace the old PDF in one step.
    auto temp = base::temp_files::create_own(*folder);
    if (!temp) {
        base::file_io::remove_file(run->source);
        return fail_with("PDF не записался: " + base::os_error(temp.error().err).message);
    }
    run->temp = temp->path;
    platform::run_on_main([run] { open_window(run); });
}

}  // namespace

base::Result<fs::path> pdf_export_dir(const storage::StorageEnv& env) {
    auto root = storage::read_storage_root(env);
    if (!root) return base::fail(std::string(storage::kNoRootText));
    const fs::path folder = fs::path(*root) / files::kFilesFolder / files::kExportFolder;
    // A folder that already exists is no error here.
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return base::fail("папка вывоза не завелась: " + base::os_error(error.value()).message);
    return folder;
}

std::string pdf_doc_name(std::string_view name) {
    if (files::sanitizes_to_nothing(name)) return std::string(kDefaultStem);
    const std::string clean = files::sanitize_file_name(name);
    // The stem is a view into clean, so clean has to live until the return. Only outer full stops
    // go: "..a.b." becomes "a.b".
    std::string_view stem = base::text::trim_unicode(clean);
    while (stem.starts_with('.')) stem.remove_prefix(1);
    while (stem.ends_with('.')) stem.remove_suffix(1);
    return stem.empty() ? std::string(kDefaultStem) : std::string(stem);
}

void print_html_to_pdf(const storage::StorageEnv& env, std::string html, std::string name, PrintDone done,
                       PrintBounds bounds) {
    auto run = std::make_shared<PrintRun>();
    run->bounds = bounds;
    run->done = std::move(done);
    // The environment is copied and the texts are moved into the task, since the caller's
    // reference may be gone by the time it runs. The task stays a named object so that it can be
    // run here if the pool refuses it.
    auto work = [run, env, html = std::move(html), name = std::move(name)] { prepare(run, env, html, name); };
    if (!base::Runtime::global().spawn_blocking(work)) work();
}

}  // namespace qn::ai
