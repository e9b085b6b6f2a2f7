#pragma once
// What the benchmark programs share: a clock reading, a scratch folder and
// a file of pseudo-random bytes to work on.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace qn::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fresh folder under the temporary folder, named "<prefix>-XXXXXX".
inline std::filesystem::path bench_folder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    return pattern;
}

// `size` pseudo-random bytes, the same for the same seed.
inline void write_random_file(const std::filesystem::path& file, std::uint64_t size, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::uint64_t> block((std::size_t{1} << 20) / 8);
    std::ofstream out(file, std::ios::binary);
    for (std::uint64_t written = 0; written < size; written += block.size() * 8) {
        for (auto& w : block) w = rng();
        const auto n = std::min<std::uint64_t>(block.size() * 8, size - written);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    }
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when missing.
inline long status_kib(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = field + ":";
    while (std::getline(in, line)) {
        if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size());
    }
    return -1;
}

// Starts the peak over again at the present size, so that VmHWM afterwards
// is the peak of what follows (Linux 4.0 and later).
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace qn::bench
