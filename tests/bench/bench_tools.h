#pragma once
// Small tools of the benchmark programs: wall time of a step, paths quoted
// for the shell, the system's tools run through it, and one printed row of a
// comparison.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace qn::bench
