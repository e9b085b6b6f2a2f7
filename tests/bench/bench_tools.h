#pragma once
// Small tools of the benchmark programs: wall time of a step, paths quoted
// for the shell, the system's tools run through it, and one printed row of a
// comparison.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace qn::bench {

template <class F>
double time_ms(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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
