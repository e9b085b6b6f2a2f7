/*
 * Draws random bytes and renders them as lower-case hex text. random_bytes asks OpenSSL first and
 * hands whatever is still unfilled to the kernel; uuid_v4 and random_token_hex both draw through
 * it and then pass the bytes to hex_lower.
 */
#include "base/ids.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <vector>

#include <sys/random.h>

#include <openssl/rand.h>

namespace qn::base::ids {

namespace {

// Falls back to the kernel when OpenSSL cannot seed itself; a failure of both
// leaves no safe source, so the process stops rather than hand out guessable keys.
void kernel_random(std::span<unsigned char> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // getrandom may give fewer bytes than asked, so each round continues behind what is
        // already filled.
        const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) std::abort();
        filled += static_cast<std::size_t>(got);
    }
}

}  // namespace

void random_bytes(std::span<unsigned char> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // RAND_bytes takes an int length, so a longer span is filled in pieces of at most INT_MAX
        // bytes.
        const std::size_t chunk = std::min<std::size_t>(out.size() - filled, INT_MAX);
        if (RAND_bytes(out.data() + filled, static_cast<int>(chunk)) != 1) {
            // Pieces filled earlier are kept; the kernel fills the failed piece and all after it.
            kernel_random(out.subspan(filled));
            return;
        }
        filled += chunk;
    }
}

std::string hex_lower(std::span<const unsigned char> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char b : bytes) {
        // High half first: 0x4f becomes "4f".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string uuid_v4() {
    std::array<unsigned char, 16> raw{};
    random_bytes(raw);
    // The mask clears the bits that are then set: 0xAB becomes 0x4B here, and 0xFF becomes 0xBF on
    // the next line.
    raw[6] = static_cast<unsigned char>((raw[6] & 0x0F) | 0x40);  // version 4
    raw[8] = static_cast<unsigned char>((raw[8] & 0x3F) | 0x80);  // RFC 4122 variant
    const std::string hex = hex_lower(raw);
    return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
           hex.substr(20);
}

std::string random_token_hex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    random_bytes(raw);
    return hex_lower(raw);
}

}  // namespace qn::base::ids
