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

}  // namespace qn::bench
