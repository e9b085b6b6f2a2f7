/*
 * Computes SHA-256 over bytes, text and files. Sha256::feed() gathers input into 64-byte blocks
 * and passes them to sha256_blocks(), which picks the compression with SHA instructions or the
 * portable one; finish() adds the padding and the bit length and writes the state out. Both
 * compressions take and leave the state in the same word order, so either can continue what the
 * other began. The text and file helpers drive one hasher from start to end.
 */
#include "net/sha256.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/file_read.h"

namespace qn::net {
namespace {

constexpr Sha256State kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The alignment is needed: blocks_shani() reads this table with _mm_load_si128, which faults on an
// address that is not a multiple of 16.
alignas(64) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must stay within 1 to 31, since a shift by 32 is undefined; the callers here use 2 to 25.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Reads big-endian whatever the host's order: bytes 01 02 03 04 give 0x01020304.
inline std::uint32_t load_be(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

void blocks_portable(Sha256State& state, const std::uint8_t* data, std::size_t count) {
    for (std::size_t b = 0; b < count; ++b, data += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) w[i] = load_be(data + 4 * i);
        // The 16 words of the block are stretched to 64; each new word depends on those 2, 7, 15
        // and 16 places back, so they must be made in rising order.
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = state[0], bb = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        // Each round moves the eight variables on by one place; only `a` and `e` receive new
        // values. The moves run from `h` down so that no value is overwritten before it is copied.
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
            const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & bb) ^ (a & c) ^ (bb & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = bb;
            bb = a;
            a = t1 + t2;
        }
        // The state from before the block is added back, which chains the blocks: the next one
        // starts from this sum.
        state[0] += a;
        state[1] += bb;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if defined(__x86_64__)
// Four rounds with the message words in `msg` (already including the constants).
#define QN_SHA_ROUNDS4(msg)                                \
    do {                                                   \
        s1 = _mm_sha256rnds2_epu32(s1, s0, msg);           \
        s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(msg, 0x0E)); \
    } while (0)

// Does the work of blocks_portable() four rounds at a time. Call it only after
// has_sha_instructions() has answered true, because other processors stop on these instructions.
__attribute__((target("sha,sse4.1"))) void blocks_shani(Sha256State& state, const std::uint8_t* data,
                                                         std::size_t count) {
    // Shuffle control that reverses the bytes within each 32-bit lane: output byte 0 takes input
    // byte 3, so the big-endian message words become native ones.
    const __m128i byteswap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // State as the instructions want it: ABEF and CDGH.
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    // Written from high lane to low, `tmp` becomes CDAB and `s1` EFGH; the align then joins AB
    // with EF, and the blend joins CD with GH.
    tmp = _mm_shuffle_epi32(tmp, 0xB1);
    s1 = _mm_shuffle_epi32(s1, 0x1B);
    __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);
    s1 = _mm_blend_epi16(s1, tmp, 0xF0);
    const auto* k = reinterpret_cast<const __m128i*>(kRound);

    for (std::size_t b = 0; b < count; ++b, data += 64) {
        const __m128i abef = s0;
        const __m128i cdgh = s1;
        __m128i m[4];
        for (int i = 0; i < 4; ++i) {
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteswap);
        }
#pragma GCC unroll 16
        for (int r = 0; r < 16; ++r) {
            // `m` is a ring of the last sixteen schedule words. From r = 4 on, `cur` holds the
            // oldest four and is overwritten by the next four: r = 4 turns words 0 to 3 in m[0]
            // into words 16 to 19.
            __m128i& cur = m[r % 4];
            if (r >= 4) {
                // Next four schedule words from the previous sixteen.
                __m128i& prev1 = m[(r + 3) % 4];
                __m128i& prev2 = m[(r + 2) % 4];
                // msg1 covers the words 16 and 15 places back, the align picks the four that start
                // 7 back, and msg2 adds the part that depends on the words 2 back, two of which it
                // has only just produced.
                __m128i w = _mm_sha256msg1_epu32(cur, m[(r + 1) % 4]);
                w = _mm_add_epi32(w, _mm_alignr_epi8(prev1, prev2, 4));
                cur = _mm_sha256msg2_epu32(w, prev1);
            }
            const __m128i msg = _mm_add_epi32(cur, _mm_load_si128(k + r));
            QN_SHA_ROUNDS4(msg);
        }
        s0 = _mm_add_epi32(s0, abef);
        s1 = _mm_add_epi32(s1, cdgh);
    }
    // Undoes the reordering from the start: `tmp` is FEBA and `s1` DCHG, high lane first, so the
    // blend gives DCBA and the align HGFE, which store as state words 0 to 3 and 4 to 7.
    tmp = _mm_shuffle_epi32(s0, 0x1B);
    s1 = _mm_shuffle_epi32(s1, 0xB1);
    s0 = _mm_blend_epi16(tmp, s1, 0xF0);
    s1 = _mm_alignr_epi8(s1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), s0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), s1);
}
#undef QN_SHA_ROUNDS4

// The processor is asked once; the static keeps the answer for later calls.
bool has_sha_instructions() {
    static const bool has = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

}  // namespace

void sha256_blocks(Sha256State& state, const std::uint8_t* blocks, std::size_t count) {
#if defined(__x86_64__)
    if (has_sha_instructions()) return blocks_shani(state, blocks, count);
#endif
    blocks_portable(state, blocks, count);
}

void sha256_blocks_generic(Sha256State& state, const std::uint8_t* blocks, std::size_t count) {
    blocks_portable(state, blocks, count);
}

void sha256_block(Sha256State& state, const std::uint8_t* block) { sha256_blocks(state, block, 1); }

Sha256::Sha256() : state_(kInitial) {}

void Sha256::feed(std::string_view bytes) {
    feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Between calls `buffered_` stays below 64. With 60 bytes waiting and 100 coming in, 4 complete
// the buffer, 64 are compressed straight from the input and 32 are kept.
void Sha256::feed(std::span<const std::uint8_t> bytes) {
    // An empty span may hold no pointer at all, and memcpy takes none.
    if (bytes.empty()) return;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    total_ += n;
    if (buffered_ > 0) {
        const std::size_t take = std::min<std::size_t>(64 - buffered_, n);
        std::memcpy(buffer_.data() + buffered_, p, take);
        buffered_ += take;
        p += take;
        n -= take;
        // Returning here matters: going on would set `buffered_` to the 0 bytes left in `n` and
        // lose what the buffer holds.
        if (buffered_ < 64) return;
        sha256_blocks(state_, buffer_.data(), 1);
        buffered_ = 0;
    }
    if (n >= 64) {
        sha256_blocks(state_, p, n / 64);
        p += n / 64 * 64;
        n %= 64;
    }
    if (n > 0) std::memcpy(buffer_.data(), p, n);
    buffered_ = n;
}

Sha256Digest Sha256::finish() {
    const std::uint64_t bits = total_ * 8;
    // There is room for this byte because fewer than 64 are buffered. The bit length needs bytes
    // 56 to 63, so 55 waiting bytes still fit in one block, while 56 become 57 here and push the
    // length into a second block.
    buffer_[buffered_++] = 0x80;
    if (buffered_ > 56) {
        std::memset(buffer_.data() + buffered_, 0, 64 - buffered_);
        sha256_blocks(state_, buffer_.data(), 1);
        buffered_ = 0;
    }
    std::memset(buffer_.data() + buffered_, 0, 56 - buffered_);
    // The length goes in as a big-endian count of bits: a 3-byte message has 24, so the last byte
    // is 0x18 and the seven before it are 0.
    for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    sha256_blocks(state_, buffer_.data(), 1);
    buffered_ = 0;
    Sha256Digest digest{};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    }
    return digest;
}

std::string sha256_hex(const Sha256Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(64, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return text;
}

std::string sha256_text(std::string_view bytes) {
    Sha256 h;
    h.feed(bytes);
    return sha256_hex(h.finish());
}

base::Result<std::string> sha256_file(const std::filesystem::path& path) { return sha256_file(path, {}); }

base::Result<std::string> sha256_file(const std::filesystem::path& path, const std::function<bool()>& cancelled) {
    namespace fr = base::file_read;
    auto file = fr::open_read(path);
    if (!file) return std::unexpected(base::os_error(file.error()));
    // A directory is turned away before any read. When the file's information cannot be had, the
    // work goes on and the reads decide.
    if (auto info = fr::info(*file); info && info->kind == fr::FileKind::directory) {
        return std::unexpected(base::os_error(EISDIR));
    }
    fr::advise_sequential(*file);
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kBlock]());
    Sha256 hasher;
    while (true) {
        // Asked before each read, the first included, so a request made early ends the work even
        // for an empty file. An empty function is never called.
        if (cancelled && cancelled()) return base::fail("cancelled");
        const auto n = fr::read_some(*file, std::span(buffer.get(), kBlock));
        if (!n) {
            // A pipe whose writer went away has simply ended.
            if (n.error() == EPIPE) break;
            return std::unexpected(base::os_error(n.error()));
        }
        if (*n == 0) break;
        hasher.feed(std::span<const std::uint8_t>(buffer.get(), *n));
    }
    return sha256_hex(hasher.finish());
}

}  // namespace qn::net
