#pragma once
// Bytes for the file tests: pseudo-random content and a whole file read back.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace qn::testing {

// `n` pseudo-random bytes, the same for the same seed.
inline std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace qn::testing
