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

#include "base/error.h"

namespace qn::storage {

// SipHash-1-3 with a zero key over the byte count (8 bytes, little-endian)
// followed by the bytes. One pass, no copy; any thread.
std::uint64_t content_hash(std::string_view bytes);

// The same as 16 lower-case hexadecimal digits: "" gives "bd60acb658c79e45".
std::string content_hash_hex(std::string_view bytes);
std::string hash_hex(std::uint64_t hash);

// Plain SipHash-1-3 with a zero key over the bytes given to update(), in
// pieces of any size. Other names made from texts (folder tags) use it bare.
class SipHasher {
public:
    void update(std::string_view bytes);
    // Once, after the last update.
    std::uint64_t finish();

private:
    void word(std::uint64_t m);
    std::uint64_t v0_ = 0x736f6d6570736575ULL;
    std::uint64_t v1_ = 0x646f72616e646f6dULL;
    std::uint64_t v2_ = 0x6c7967656e657261ULL;
    std::uint64_t v3_ = 0x7465646279746573ULL;
    std::uint64_t length_ = 0;
    char pending_[8] = {};
    std::size_t pending_size_ = 0;
};

std::uint64_t sip_hash(std::string_view bytes);

// The fingerprint of bytes that arrive in pieces; the byte count comes
// first in the message, so it must be known before the first piece.
class ContentHasher {
public:
    explicit ContentHasher(std::uint64_t count);
    void update(std::string_view bytes);
    // Valid when exactly `count` bytes were given.
    std::uint64_t finish() { return sip_.finish(); }
    std::uint64_t fed() const { return fed_; }

private:
    SipHasher sip_;
    std::uint64_t fed_ = 0;
};

// The fingerprint of a file's content and the content's length, read in
// 1 MiB pieces so that a large file is never held in memory.
struct FileHash {
    std::string hex;
    std::uint64_t size = 0;
};
// Errors: the system's text for the open or a read ("Is a directory
// (os error 21)" for a folder), and kChangedWhileRead when the file's length
// changed while it was read.
base::Result<FileHash> file_content_hash(const std::filesystem::path& path);
inline constexpr std::string_view kChangedWhileRead = "файл изменился во время чтения";

// The 16 digits alone, with the same errors.
base::Result<std::string> file_content_hash_hex(const std::filesystem::path& path);

}  // namespace qn::storage
