/*
 * Converts between bytes and padded Base64 text. Encoding packs three bytes into a 24-bit number
 * and cuts it into four 6-bit indexes into the alphabet. Decoding runs the other way through a
 * 256-entry reverse table: a plain loop handles all quads but the last, which goes to
 * decode_final, where padding and leftover bits are checked. Offsets in the error texts count from
 * the start of the whole text, not from the quad.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace qn::base::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies outside the real values 0 to 63, so it cannot be mistaken for a decoded symbol.
constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

// Has an entry for every byte value, so a lookup needs no range check. "=" is not in the alphabet
// and therefore maps to kInvalid.
constexpr std::array<std::uint8_t, 256> decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}

constexpr auto kTable = decode_table();

// The cast matters where char is signed: a byte such as 0xC3 must index the table as 195, not as a
// negative number.
std::uint8_t byte_at(std::string_view text, std::size_t i) { return static_cast<std::uint8_t>(text[i]); }

Error invalid_symbol(std::size_t offset, std::uint8_t byte) {
    return Error("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

// The last quad (one to four characters), where padding may stand.
Result<void> decode_final(std::string_view text, std::size_t start, std::string& out) {
    // Places that are not filled stay zero and add no bits to `packed`.
    std::uint8_t morsels[4] = {};
    std::size_t count = 0;
    std::size_t pads = 0;
    std::size_t first_pad = 0;
    std::uint8_t last_symbol = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const std::uint8_t b = byte_at(text, i);
        if (b == kPad) {
            // Padding may only follow two or three data characters.
            if (i - start < 2) return std::unexpected(invalid_symbol(i, b));
            if (pads == 0) first_pad = i;
            ++pads;
            continue;
        }
        // Blames the first padding character, not the data after it: "AB=C" reports symbol 61 at
        // offset 2.
        if (pads > 0) return std::unexpected(invalid_symbol(first_pad, kPad));
        if (kTable[b] == kInvalid) return std::unexpected(invalid_symbol(i, b));
        last_symbol = b;
        morsels[count++] = kTable[b];
    }
    // Empty text passes this and the later checks, and yields no bytes. "ABCDE" leaves one
    // character in the final quad and reports length 5.
    if (!text.empty() && count < 2) return fail("Invalid input length: " + std::to_string(start + count));
    if ((pads + count) % 4 != 0) return fail("Invalid padding");
    // Two, three or four characters carry 12, 18 or 24 bits, which make one, two or three whole
    // bytes.
    const std::size_t bytes = count * 6 / 8;
    const std::uint32_t packed = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                                 (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
    // Masks the bits below the last whole byte, which must be zero so that each content has one
    // spelling. "QQ==" gives "A", while "QR==" leaves bit 20 set under the mask 0x00FFFFFF and
    // fails on symbol 82 at offset 1.
    const std::uint32_t unused = bytes == 0 ? ~0u : ~0u >> (bytes * 8);
    if ((packed & unused) != 0) {
        return fail("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                    std::to_string(start + count - 1) + ".");
    }
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>(packed >> (24 - 8 * i)));
    return {};
}

}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t{byte_at(bytes, i)} << 16) | (std::uint32_t{byte_at(bytes, i + 1)} << 8) |
                                byte_at(bytes, i + 2);
        // No mask is needed for the top index, because `n` is below 2^24.
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left, placed at the top with zeros below. The single byte 0x41
        // gives the indexes 16 and 16, then two pads: "QQ==".
        std::uint32_t n = std::uint32_t{byte_at(bytes, i)} << 16;
        if (rest == 2) n |= std::uint32_t{byte_at(bytes, i + 1)} << 8;
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : kPad;
        out += kPad;
    }
    return out;
}

Result<std::string> decode(std::string_view text) {
    const std::size_t rest = text.size() % 4;
    // A text one character past whole quads usually ends in a stray line
    // break: name that character first.
    if (rest == 1) {
        const std::uint8_t last = byte_at(text, text.size() - 1);
        if (last != kPad && kTable[last] == kInvalid) return std::unexpected(invalid_symbol(text.size() - 1, last));
    }
    // Every quad but the last carries no padding.
    std::size_t whole = text.size() - rest;
    // Holds back a complete last quad for decode_final, since it may contain padding: 8 characters
    // give 4 here, while 6 already gave 4 with two left over.
    if (rest == 0) whole = whole >= 4 ? whole - 4 : 0;
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    for (std::size_t q = 0; q < whole; q += 4) {
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Padding in an early quad also fails here, as an invalid symbol.
            const std::uint8_t v = kTable[byte_at(text, q + k)];
            if (v == kInvalid) return std::unexpected(invalid_symbol(q + k, byte_at(text, q + k)));
            n = (n << 6) | v;
        }
        out.push_back(static_cast<char>(n >> 16));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(n));
    }
    if (auto tail = decode_final(text, whole, out); !tail) return std::unexpected(std::move(tail.error()));
    return out;
}

}  // namespace qn::base::base64
