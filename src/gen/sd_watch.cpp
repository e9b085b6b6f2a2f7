/*
 * Runs the engine in a child process and turns the end of a run into text or an error. Two reader
 * threads, one for each output stream, feed a shared tail of lines and a shared time of the last
 * output, while the calling thread polls both along with the stop flag and the child's exit. Once
 * the child has started, every way out passes through the same closing steps.
 */
#include "gen/sd_watch.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "agg/sd_progress.h"
#include "ai/engine_pids.h"
#include "base/fd.h"
#include "base/text.h"

namespace qn::gen {

namespace {

using Clock = std::chrono::steady_clock;

// Kept in lower case, since holds_marker() folds only the text: a capital letter here would never
// match.
constexpr std::array<std::string_view, 4> kFatalMarkers{"device lost", "generate failed", "sampling failed",
                                                        "outofdevicememory"};
// "device lost" and "outofdevicememory" stand in both lists: they end a run early and also count
// as a memory failure, while a lone "generate failed" only ends the run.
constexpr std::array<std::string_view, 7> kMemoryMarkers{
    "outofdevicememory", "out of memory", "memory allocation of size", "failed to allocate",
    "prepare graph weights failed", "gallocr", "device lost"};

template <std::size_t N>
bool holds_marker(std::string_view text, const std::array<std::string_view, N>& markers) {
    const std::string lower = base::text::lowercase_ascii(text);
    return std::ranges::any_of(markers, [&](std::string_view m) { return lower.find(m) != std::string::npos; });
}

// The two reader threads of a run. A reader that is still blocked when the
// run ends (a descendant outside the engine's group holds its pipe) is left
// to end by itself: it owns what it uses.
class Readers {
public:
    Readers() = default;
    Readers(const Readers&) = delete;
    Readers& operator=(const Readers&) = delete;
    ~Readers() { finish(std::chrono::milliseconds(0)); }

    base::Result<void> start(agg::SdReader reader) {
        try {
            // A thread that fails to start adds nothing to threads_, so finish() waits only for
            // those that run. Each thread holds its own share of Ended and can still count itself
            // after Readers is gone.
            threads_.emplace_back([ended = ended_, reader = std::move(reader)]() mutable {
                try {
                    // An exception leaving a thread's function would end the whole process, and
                    // the count below must be raised on that path too.
                    agg::sd_progress_thread(std::move(reader));
                } catch (...) {
                    // the reader only loses the rest of its stream
                }
                std::lock_guard lock(ended->mutex);
                ++ended->count;
                ended->cv.notify_all();
            });
        } catch (const std::system_error& e) {
            return base::fail(fmt::format("не запустить чтение вывода движка: {}", e.what()));
        }
        return {};
    }

    void finish(std::chrono::milliseconds bound) {
        std::unique_lock lock(ended_->mutex);
        // All or nothing: with one of two readers still blocked at the bound, both are detached,
        // because destroying a joinable std::thread ends the process and joining the blocked one
        // could hang.
        const bool all = ended_->cv.wait_for(lock, bound, [&] { return ended_->count == threads_.size(); });
        lock.unlock();
        for (auto& thread : threads_) {
            if (all) {
                thread.join();
            } else {
                thread.detach();
            }
        }
        threads_.clear();
        ended_->count = 0;
    }

private:
    struct Ended {
        std::mutex mutex;
        std::condition_variable cv;
        std::size_t count = 0;
    };
    std::shared_ptr<Ended> ended_ = std::make_shared<Ended>();
    std::vector<std::thread> threads_;
};

std::string last_lines(const std::vector<std::string>& lines, std::size_t count) {
    std::string out;
    // With 15 lines and a count of 12 the copy starts at index 3; with 5 lines it starts at 0,
    // where the plain subtraction would wrap around.
    const std::size_t from = lines.size() > count ? lines.size() - count : 0;
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (i > from) out += '\n';
        out += lines[i];
    }
    return out;
}

// Watches until the engine ended or was stopped; Err only for the stop flag.
base::Result<void> watch(base::Child& child, const SdRunRequest& request, agg::OutputTail& tail,
                         const agg::LastOutput& last) {
    const WatchTimes& times = request.times;
    std::optional<Clock::time_point> fatal;
    for (;;) {
        // Looked at before the exit, so a raised flag gives the cancelled error even when the
        // engine has just ended by itself.
        if (request.stop && request.stop->load()) {
            engine_stop(child, times);
            return base::fail(std::string(kCancelledText));
        }
        if (child.try_wait()) return {};
        // The first sighting alone sets the time; a later marker does not extend the grace, by
        // default 6 s for the engine to exit on its own.
        if (!fatal && tail.any_line([](std::string_view line) { return holds_marker(line, kFatalMarkers); })) {
            fatal = Clock::now();
        }
        const auto now = Clock::now();
        if (fatal && now - *fatal >= times.fatal_grace) {
            engine_stop(child, times);
            return {};
        }
        if (now - last.get() >= times.silence) {
            // Added before the stop so that the returned text can carry it to the caller.
            tail.append(stall_line(times.silence));
            engine_stop(child, times);
            return {};
        }
        (void)child.wait_for(times.poll);
    }
}

base::Result<void> start_readers(base::Child& child, Readers& readers, const SdRunRequest& request,
                                 const std::shared_ptr<agg::OutputTail>& tail,
                                 const std::shared_ptr<agg::LastOutput>& last) {
    std::optional<base::OutputPipe> pipes[] = {child.take_stdout(), child.take_stderr()};
    for (auto& pipe : pipes) {
        if (!pipe) return base::fail("не запустить чтение вывода движка: поток не открыт");
        // The reader takes over the descriptor. Should the second stream fail, the first reader is
        // already running and is left to the caller's closing steps.
        auto started = readers.start(agg::SdReader{agg::fd_source(base::Fd(pipe->release())), last, tail, request.app});
        if (!started) return started;
    }
    return {};
}

}  // namespace

base::Result<std::string> sd_spawn_and_watch(const SdRunRequest& request) {
    base::ProcessSpec spec;
    spec.program = request.program.string();
    spec.args = request.words;
    spec.cwd = request.working_folder.string();
    spec.out = base::OutputMode::take();
    spec.err = base::OutputMode::take();
    auto child = base::Child::spawn(spec);
    if (!child) return base::fail("не запустить движок: " + child.error().message);
    const base::ChildHandle handle = child->handle();
    ai::engine_pid_register(handle);

    auto tail = std::make_shared<agg::OutputTail>();
    auto last = std::make_shared<agg::LastOutput>();
    Readers readers;
    base::Result<void> watched = start_readers(*child, readers, request, tail, last);
    if (watched) watched = watch(*child, request, *tail, *last);

    // Whatever ended the watch: no engine left running, the readers drained,
    // and only then off the shut-down's list.
    if (!child->try_wait()) engine_stop(*child, request.times);
    readers.finish(request.times.readers_bound);
    ai::engine_pid_unregister(handle);
    if (!watched) return std::unexpected(std::move(watched.error()));
    // Read after finish(), so that lines which arrived while the engine was being stopped can be
    // included.
    return last_lines(tail->lines(), kTailLines);
}

void engine_stop(base::Child& child, const WatchTimes& times) {
    (void)child.signal(SIGTERM);
    const auto until = Clock::now() + times.stop_bound;
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        // The cast cuts 0.4 ms down to 0; raising it to 1 keeps the last look from being an empty
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        if (child.wait_for(std::min(times.stop_poll, std::max(left, std::chrono::milliseconds(1))))) return;
    }
    (void)child.kill();
    (void)child.wait_for(times.stop_bound);
}

bool classify_engine_error(std::string_view text) { return holds_marker(text, kMemoryMarkers); }

// Whole minutes, rounded down: 300000 ms reads 5, 90000 ms reads 1.
std::string stall_line(std::chrono::milliseconds silence) {
    return fmt::format("{} {} мин — снят как зависший", kStallMark,
                       std::chrono::duration_cast<std::chrono::minutes>(silence).count());
}

}  // namespace qn::gen
