#pragma once
// Bytes that no compression or lucky match makes special, the same for a seed.
#include <cstddef>
#include <random>
#include <string>

namespace qn::fb::testing {

inline std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

}  // namespace qn::fb::testing
