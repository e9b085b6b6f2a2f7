/*
 * Computes SipHash-1-3 over bytes given in pieces and builds the content fingerprint on top of it.
 * Input gathers into 8-byte words, each word is mixed into four state variables, and finish()
 * folds these into 64 bits. ContentHasher puts the byte count in front, so a file's length is
 * taken before reading and checked against the bytes that came. The constants, rotations and their
 * order all decide the result, and with it the names of stored files.
 */
#include "storage/fingerprint.h"

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cstring>
#include <vector>

#include "base/file_read.h"

namespace qn::storage {

namespace {

// Additions wrap modulo 2^64 by design. The steps feed each other, so their order matters.
void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

// Takes at most 8 bytes; the missing high ones count as zero, so "ab" gives 0x6261 and no bytes
// give 0.
std::uint64_t load_le(const char* at, std::size_t count) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, at, count);
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < 8; ++i) out |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return out;
}

// The pointer may be unaligned, hence memcpy. The swap makes big-endian machines read the same
// value.
std::uint64_t load_word(const char* at) {
    std::uint64_t out;
    std::memcpy(&out, at, 8);
    if constexpr (std::endian::native == std::endian::big) out = __builtin_bswap64(out);
    return out;
}

constexpr std::size_t kFileChunk = 1 << 20;

}  // namespace

void SipHasher::word(std::uint64_t m) {
    v3_ ^= m;
    round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
}

void SipHasher::update(std::string_view bytes) {
    // An empty view may hold no pointer, which memcpy does not take.
    if (bytes.empty()) return;
    length_ += bytes.size();
    // Completes a word left over from the last call first, so the way the input is cut does not
    // change the hash. After 5 bytes, a piece of 6 gives 3 to finish the word and leaves 3
    // pending.
    if (pending_size_ > 0) {
        std::size_t take = std::min(8 - pending_size_, bytes.size());
        std::memcpy(pending_ + pending_size_, bytes.data(), take);
        pending_size_ += take;
        bytes.remove_prefix(take);
        if (pending_size_ < 8) return;
        word(load_word(pending_));
        pending_size_ = 0;
    }
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 8; left -= 8, at += 8) word(load_word(at));
    std::memcpy(pending_, at, left);
    pending_size_ = left;
}

// At most 7 bytes are pending here, which leaves the top byte of the last word free for the
// length. The state changes, so a second call would give another value.
std::uint64_t SipHasher::finish() {
    // Only the low byte of the message length is kept.
    word(load_le(pending_, pending_size_) | (length_ << 56));
    v2_ ^= 0xff;
    round(v0_, v1_, v2_, v3_);
    round(v0_, v1_, v2_, v3_);
    round(v0_, v1_, v2_, v3_);
    return v0_ ^ v1_ ^ v2_ ^ v3_;
}

std::uint64_t sip_hash(std::string_view bytes) {
    SipHasher hasher;
    hasher.update(bytes);
    return hasher.finish();
}

ContentHasher::ContentHasher(std::uint64_t count) {
    // The byte count is exactly one message word, so the bytes behind it
    // stay aligned to the 8-byte blocks.
    char prefix[8];
    for (std::size_t i = 0; i < 8; ++i) prefix[i] = static_cast<char>(count >> (8 * i));
    sip_.update(std::string_view(prefix, 8));
}

void ContentHasher::update(std::string_view bytes) {
    // Counts content only: the constructor feeds the 8-byte prefix straight to sip_, which keeps
    // fed() comparable with a file size.
    fed_ += bytes.size();
    sip_.update(bytes);
}

std::uint64_t content_hash(std::string_view bytes) {
    ContentHasher hasher(bytes.size());
    hasher.update(bytes);
    return hasher.finish();
}

std::string hash_hex(std::uint64_t hash) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    // Fills from the last digit backwards, so leading zeros remain: 0x2f ends as fourteen zeros
    // and "2f".
    for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = digits[hash & 0xf];
    return out;
}

std::string content_hash_hex(std::string_view bytes) { return hash_hex(content_hash(bytes)); }

base::Result<FileHash> file_content_hash(const std::filesystem::path& path) {
    auto file = base::file_read::open_read(path);
    if (!file) return std::unexpected(base::os_error(file.error()));
    auto meta = base::file_read::info(*file);
    if (!meta) return std::unexpected(base::os_error(meta.error()));
    if (meta->kind == base::file_read::FileKind::directory) return std::unexpected(base::os_error(EISDIR));
    const std::uint64_t size = meta->size;
    base::file_read::advise_sequential(*file);
    ContentHasher hasher(size);
    // A small buffer that stays in the processor's cache.
    std::vector<std::uint8_t> buffer(kFileChunk);
    for (;;) {
        auto got = base::file_read::read_some(*file, buffer);
        if (!got) return std::unexpected(base::os_error(got.error()));
        if (*got == 0) break;
        hasher.update(std::string_view(reinterpret_cast<const char*>(buffer.data()), *got));
        // Stops as soon as the file outgrows its first length, so one that is being appended to
        // cannot keep the loop running.
        if (hasher.fed() > size) return base::fail(std::string(kChangedWhileRead));
    }
    // Catches a file that became shorter; the hash already started from the old length and would
    // be meaningless.
    if (hasher.fed() != size) return base::fail(std::string(kChangedWhileRead));
    return FileHash{hash_hex(hasher.finish()), size};
}

base::Result<std::string> file_content_hash_hex(const std::filesystem::path& path) {
    auto hash = file_content_hash(path);
    if (!hash) return std::unexpected(std::move(hash.error()));
    return std::move(hash->hex);
}

}  // namespace qn::storage
