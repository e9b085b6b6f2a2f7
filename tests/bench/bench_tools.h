#pragma once
// Small tools of the benchmark programs: wall time of a step and the median
// of several, paths quoted for the shell, the system's tools run through it,
// and one printed row of a comparison.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qn::bench {

template <class F>
double time_ms(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The median wall time of `runs` runs of `f` (at least one).
template <class F>
double median_ms(int runs, F&& f) {
    std::vector<double> times;
    for (int i = 0; i < std::max(runs, 1); ++i) times.push_back(time_ms(f));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The path in single quotes, for /bin/sh.
inline std::string shell_quoted(const std::filesystem::path& path) {
    std::string out = "'";
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

inline void row(const char* what, double ours, const char* tool, double theirs) {
    std::printf("%-36s %9.1f ms | %-30s %9.1f ms | ratio %.2f\n", what, ours, tool, theirs, ours / theirs);
}

// The options of the benchmarks that work on one large file: the folder to
// work in (--dir) and the file's size (--mb).
struct FileOptions {
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::size_t megabytes = 1024;
};

// The MiB a benchmark may write into `dir` when it holds `copies` files of
// that size at once: what it asks, or less on a short disk, so that half of
// the free space stays free for whatever runs beside it. Zero when not even
// `least` MiB fits; the caller then skips with kSkipped.
inline std::size_t fit_mib(const std::filesystem::path& dir, std::size_t wanted, std::size_t copies,
                           std::size_t least = 32) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto space = std::filesystem::space(dir, ec);
    if (ec) return wanted;
    const std::size_t free_mib = static_cast<std::size_t>(space.available >> 20);
    const std::size_t room = free_mib / 2 / (copies == 0 ? 1 : copies);
    if (wanted <= room) return wanted;
    if (room < least) {
        std::printf("skipped: %zu MiB free in %s, %zu x %zu MiB wanted\n", free_mib, dir.c_str(), copies, wanted);
        return 0;
    }
    std::printf("%zu MiB in place of %zu: only %zu MiB free in %s\n", room, wanted, free_mib, dir.c_str());
    return room;
}

// The exit code CTest counts as skipped (SKIP_RETURN_CODE).
inline constexpr int kSkipped = 77;

inline FileOptions file_options(int argc, char** argv) {
    FileOptions o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view key = argv[i];
        if (key == "--dir") o.dir = std::filesystem::absolute(argv[i + 1]);
        if (key == "--mb") o.megabytes = static_cast<std::size_t>(std::atol(argv[i + 1]));
    }
    return o;
}

}  // namespace qn::bench
