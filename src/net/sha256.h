#pragma once
// SHA-256 (FIPS 180-4): a streaming hasher, the digest text, and the digest
// of a whole file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qn::net {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha256State = std::array<std::uint32_t, 8>;

// The compression of whole 64-byte blocks into the state (`blocks` holds
// a multiple of 64 bytes). Uses the processor's SHA instructions when it has them.
void sha256_blocks(Sha256State& state, const std::uint8_t* blocks, std::size_t count);
void sha256_block(Sha256State& state, const std::uint8_t* block);
// The plain C++ compression, whatever the processor has (to check the fast one against).
void sha256_blocks_generic(Sha256State& state, const std::uint8_t* blocks, std::size_t count);

class Sha256 {
public:
    Sha256();
    void feed(std::span<const std::uint8_t> bytes);
    void feed(std::string_view bytes);
    // The digest; the hasher is spent afterwards.
    Sha256Digest finish();

private:
    Sha256State state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::uint64_t buffered_ = 0;
    std::uint64_t total_ = 0;
};

inline Sha256Digest sha256_finish(Sha256& hasher) { return hasher.finish(); }
// 64 lower-case hex digits.
std::string sha256_hex(const Sha256Digest& digest);
std::string sha256_text(std::string_view bytes);

// The digest text of the file's whole content, read in 1 MiB blocks; a read
// error is an error (never the digest of the part read so far).
base::Result<std::string> sha256_file(const std::filesystem::path& path);
// The same, ended with the error "cancelled" at the first block after
// `cancelled` answers true.
base::Result<std::string> sha256_file(const std::filesystem::path& path, const std::function<bool()>& cancelled);

}  // namespace qn::net
