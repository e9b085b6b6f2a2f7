/*
 * Computes a SipHash digest of a message held in memory: full little-endian words go through the
 * compression rounds, the leftover bytes and the length form one last word, and the finishing
 * rounds fold the four state words into 64 bits.
 */
#pragma once
// SipHash-c-d over a whole message buffer, written from the paper's
// description, to check the program's hashing against.
#include <bit>
#include <cstdint>
#include <vector>

namespace qn::testing {

inline std::uint64_t siphash_reference(const std::vector<unsigned char>& m, int c, int d) {
    std::uint64_t v[4] = {0x736f6d6570736575ULL, 0x646f72616e646f6dULL, 0x6c7967656e657261ULL, 0x7465646279746573ULL};
    auto round = [&v] {
        v[0] += v[1]; v[1] = std::rotl(v[1], 13); v[1] ^= v[0]; v[0] = std::rotl(v[0], 32);
        v[2] += v[3]; v[3] = std::rotl(v[3], 16); v[3] ^= v[2];
        v[0] += v[3]; v[3] = std::rotl(v[3], 21); v[3] ^= v[0];
        v[2] += v[1]; v[1] = std::rotl(v[1], 17); v[1] ^= v[2]; v[2] = std::rotl(v[2], 32);
    };
    auto compress = [&](std::uint64_t word) {
        v[3] ^= word;
        for (int i = 0; i < c; ++i) round();
        v[0] ^= word;
    };
    std::size_t whole = m.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        std::uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word |= std::uint64_t{m[at + i]} << (8 * i);
        compress(word);
    }
    // The length modulo 256 sits in the top byte, so a last word is compressed even when no bytes
    // are left over. For 11 bytes, `whole` is 8 and bytes 8 to 10 fill the three lowest bytes
    // under 0x0b.
    std::uint64_t last = std::uint64_t{m.size() & 0xff} << 56;
    for (std::size_t i = whole; i < m.size(); ++i) last |= std::uint64_t{m[i]} << (8 * (i - whole));
    compress(last);
    v[2] ^= 0xff;
    for (int i = 0; i < d; ++i) round();
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

}  // namespace qn::testing
