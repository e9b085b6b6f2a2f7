// Project folder figures, each beside the system's own tool on the same
// folder:
// - projfs_scan of 20,000 entries (1,000 of them link files) against
//   `find -maxdepth 1 -printf`;
// - projfs_watch of a tree of 20,000 folders against `find -type d`;
// - a burst of 10,000 new files: events sent, paths delivered once, and the
//   time from the last write to the last event.
// It prints and never fails on timing.
//
//   qn_projfs_bench [--dir FOLDER] [--runs N] [--entries N]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json.h"
#include "base/process.h"
#include "projects/link_file.h"
#include "projects/projfs.h"
#include "projects/watcher.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The folder sizes, all drawn from --entries (20,000 by default): a
// twentieth of the scanned entries are link files, the watched tree has as
// many folders and the burst half as many files.
struct Sizes {
    int entries = 20'000;
    // Counted within entries, not on top of them: by default bench_scan writes 20,000 - 1,000 =
    // 19,000 plain files and then 1,000 link files.
    int links = 1'000;
    int folders = 20'000;
    int burst = 10'000;
} sizes;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's samples in order. An even count gives the
// upper of the two middle values: four samples give index 2. The list must not be empty, which
// main ensures by keeping runs at 1 or more.
double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Times each call of f on its own and returns the median, so one slow first run with cold caches
// does not shift the figure much. f runs several times and must leave things ready for its next
// call.
template <class F>
double median_ms(int runs, F&& f) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        samples.push_back(ms_since(start));
    }
    return median(samples);
}

void touch(const fs::path& path, std::string_view bytes = "x") { std::ofstream(path, std::ios::binary) << bytes; }

// The wall time of the system's find, its output read whole.
double find_ms(const std::vector<std::string>& args, std::size_t& lines) {
    qn::base::ProcessSpec spec;
    spec.program = "find";
    spec.args = args;
    // The clock covers starting the process and collecting its output, not only the walk over the
    // folder.
    const auto start = Clock::now();
    auto out = qn::base::run(spec, 60s);
    const double ms = ms_since(start);
    // A run that fails gives zero lines but still returns its time, so a zero in the printed line
    // count tells that the time beside it means nothing.
    lines = out ? static_cast<std::size_t>(std::count(out->out.begin(), out->out.end(), '\n')) : 0;
    return ms;
}

void bench_scan(const fs::path& base, int runs) {
    const fs::path folder = base / "scan";
    const fs::path store = base / "store";
    fs::create_directories(folder);
    fs::create_directories(store);
    for (int i = 0; i < sizes.entries - sizes.links; ++i) {
        touch(folder / ("frame-" + std::to_string(i) + ".png"), "pixels");
    }
    // The targets lie in store, beside the scanned folder, so only the link files add to the
    // listing.
    for (int i = 0; i < sizes.links; ++i) {
        const fs::path target = store / ("clip-" + std::to_string(i) + ".mp4");
        if (i % 2 == 0) touch(target);  // half of the targets are missing
        (void)qn::projects::write_link_file(folder, target);
    }
    std::size_t listed = 0;
    // listed is overwritten by each run and keeps the count of the last one; the folder does not
    // change between runs.
    const double scan = median_ms(runs, [&] { listed = qn::projects::projfs_scan({folder.string()})->size(); });
    std::size_t lines = 0;
    std::vector<double> finds;
    // Prints the type, size and path, one line for each entry. The starting folder gets a line
    // too, so the default 20,000 entries make 20,001 lines.
    for (int i = 0; i < runs; ++i) finds.push_back(find_ms({folder.string(), "-maxdepth", "1", "-printf", "%y %s %p\n"}, lines));
    const double find = median(finds);
    std::printf("projfs_scan: %zu entries (%d link files) in %.1f ms; find -maxdepth 1 -printf: %zu lines in %.1f ms; "
                "ratio %.2f\n",
                listed, sizes.links, scan, lines, find, scan / find);
}

// The kernel's limit on inotify watches for one user. It stays 0 when the file cannot be read, and
// bench_watch then skips its part.
std::size_t watch_limit() {
    std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
    std::size_t limit = 0;
    in >> limit;
    return limit;
}

void bench_watch(const fs::path& base, int runs) {
    const fs::path root = base / "tree";
    for (int i = 0; i < sizes.folders; ++i) {
        // Spreads the folders a hundred to a parent: number 12,345 becomes 123/45. The parents
        // come on top, so the default tree has 20,000 leaves, 200 parents and the root, 20,201
        // folders for find to print.
        fs::create_directories(root / std::to_string(i / 100) / std::to_string(i % 100));
    }
    // Asks for twice the leaf count, 40,000 by default, which leaves room for the parents, the
    // root and watches held by the user's other programs.
    if (watch_limit() < static_cast<std::size_t>(sizes.folders) * 2) {
        std::printf("projfs_watch: skipped, max_user_watches is %zu\n", watch_limit());
        return;
    }
    std::uint64_t watched = 0;
    // The unwatch belongs to the timed body: each run then starts with nothing watched, and the
    // figure covers setting up and taking down together. A failed watch shows as 0 roots.
    const double watch = median_ms(runs, [&] {
        watched = qn::projects::projfs_watch({{root.string()}}).value_or(0);
        (void)qn::projects::projfs_unwatch();
    });
    std::size_t lines = 0;
    std::vector<double> finds;
    for (int i = 0; i < runs; ++i) finds.push_back(find_ms({root.string(), "-type", "d"}, lines));
    const double find = median(finds);
    // The folder count on both sides of the line is the one find printed; the number in brackets
    // is what projfs_watch returned.
    std::printf("projfs_watch: %zu folders (%llu root) in %.1f ms; find -type d: %zu folders in %.1f ms; ratio %.2f\n",
                lines, static_cast<unsigned long long>(watched), watch, lines, find, watch / find);
}

// What the emit hook has received, shared with the waiting bench_burst. Once watching starts, the
// fields are read and written under the mutex. paths counts repeats and unique does not, so paths
// minus unique.size() is the number of repeated deliveries.
struct Delivered {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t events = 0;
    std::size_t paths = 0;
    std::unordered_set<std::string> unique;
    Clock::time_point last;
};

void bench_burst(const fs::path& base) {
    const fs::path folder = base / "burst";
    fs::create_directories(folder);
    Delivered delivered;
    qn::projects::WatcherHooks hooks = qn::projects::default_watcher_hooks();
    hooks.emit = [&](const std::string&, const std::string& payload) {
        // The payload is a JSON array of path strings. It is parsed before the lock is taken, so
        // the mutex is held only for the counting.
        auto value = qn::base::json::parse(payload);
        std::lock_guard lock(delivered.mutex);
        ++delivered.events;
        for (const auto& path : *value) {
            ++delivered.paths;
            delivered.unique.insert(path.get<std::string>());
        }
        delivered.last = Clock::now();
        delivered.changed.notify_all();
    };
    // Set before the watch begins, so the first events already reach this hook and not the default
    // one.
    qn::projects::set_watcher_hooks(hooks);
    (void)qn::projects::projfs_watch({{folder.string()}});
    const auto start = Clock::now();
    for (int i = 0; i < sizes.burst; ++i) touch(folder / ("new-" + std::to_string(i) + ".bin"));
    const auto last_write = Clock::now();
    std::unique_lock lock(delivered.mutex);
    const auto wanted = static_cast<std::size_t>(sizes.burst);
    // Waits for distinct paths, because one event may carry many files and one file may come
    // twice. If all have arrived before the wait starts, it returns at once; after 30 seconds it
    // gives up and the line says NOT every file.
    const bool all = delivered.changed.wait_for(lock, 30s, [&] { return delivered.unique.size() >= wanted; });
    std::printf("burst: %d files written in %.1f ms; %zu events, %zu paths (%zu distinct%s); last event %.1f ms after "
                "the last write\n",
                sizes.burst, std::chrono::duration<double, std::milli>(last_write - start).count(), delivered.events,
                delivered.paths, delivered.unique.size(), all ? ", every file" : ", NOT every file",
                std::chrono::duration<double, std::milli>(delivered.last - last_write).count());
    // Let go before unwatching, so that an emit still waiting for the mutex can finish. The lock
    // was held until here to keep the printed counts from changing midway.
    lock.unlock();
    (void)qn::projects::projfs_unwatch();
}

}  // namespace

int main(int argc, char** argv) {
    fs::path parent = fs::temp_directory_path();
    int runs = 5;
    // Reads the arguments in pairs. A last flag without a value is left out by i + 1 < argc, and
    // an unknown flag is passed over with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--dir") parent = argv[i + 1];
        if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
        if (flag == "--entries") {
            // The floor of 20 keeps the derived sizes above zero: 20 entries give 1 link file and
            // a burst of 10. A value that is not a number reads as 0 and so becomes 20.
            sizes.entries = std::max(20, std::atoi(argv[i + 1]));
            sizes.links = sizes.entries / 20;
            sizes.folders = sizes.entries;
            sizes.burst = sizes.entries / 2;
        }
    }
    std::string pattern = (parent / "qn-projfs-bench-XXXXXX").string();
    // mkdtemp writes the chosen name into pattern itself, so base can be taken from it only after
    // this call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path base = pattern;
    bench_scan(base, runs);
    bench_watch(base, runs);
    bench_burst(base);
    // The watcher stops while its folder still exists, before the removal below. That removal
    // reports into ec, so a folder left behind does not change the exit code.
    qn::projects::projfs_shutdown();
    std::error_code ec;
    fs::remove_all(base, ec);
    return 0;
}
