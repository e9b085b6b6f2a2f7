#pragma once
// Small helpers the benchmark programs share: timing one step and quoting
// a path for the shell commands they compare against.
#include <chrono>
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

}  // namespace qn::bench
