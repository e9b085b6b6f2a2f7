#pragma once
// A short, stable fingerprint of bytes. It names stored files (media by their
// content, fresh file names in project folders) and tells whether the main
// document on disk is the one this process last saw, so the result must never
// change between versions.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qn::storage {

// SipHash-1-3 with a zero key over the byte count (8 bytes, little-endian)
// followed by the bytes. One pass, no copy; any thread.
std::uint64_t content_hash(std::string_view bytes);

// The same as 16 lower-case hexadecimal digits: "" gives "bd60acb658c79e45".
std::string content_hash_hex(std::string_view bytes);
std::string hash_hex(std::uint64_t hash);

// The fingerprint of bytes that arrive in pieces; the byte count comes
// first in the message, so it must be known before the first piece.
class ContentHasher {
public:
    explicit ContentHasher(std::uint64_t count);
    void update(std::string_view bytes);
    // Valid when exactly `count` bytes were given.
    std::uint64_t finish();
    std::uint64_t fed() const { return fed_; }

private:
    void word(std::uint64_t m);
    std::uint64_t v0_ = 0x736f6d6570736575ULL;
    std::uint64_t v1_ = 0x646f72616e646f6dULL;
    std::uint64_t v2_ = 0x6c7967656e657261ULL;
    std::uint64_t v3_ = 0x7465646279746573ULL;
    std::uint64_t count_;
    std::uint64_t fed_ = 0;
    char pending_[8] = {};
    std::size_t pending_size_ = 0;
};

// The fingerprint of a file's content, read in pieces so that a large file
// is never held in memory; none when it cannot be opened or read, or when it
// changed size while it was read.
std::optional<std::string> file_content_hash_hex(const std::filesystem::path& path);

}  // namespace qn::storage
