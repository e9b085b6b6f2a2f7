#pragma once
// Minisign signatures (Ed25519) of update packages: the public-key file and
// the detached signature file, both given as the base64 of the whole file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qn::update {

inline constexpr std::string_view kSignatureFailed = "The signature verification failed";
inline constexpr std::string_view kSignatureOtherKey =
    "The signature was created with a different key than the one provided";

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// The key of a public-key file ("untrusted comment: …", then the base64 of
// "Ed", the key id and the key), itself given in base64.
base::Result<MinisignKey> minisign_public_key(std::string_view file_base64);

// Checks the file against a signature file given in base64: the signature
// over the file ("Ed") or over its BLAKE2b-512 digest ("ED"), and the global
// signature over that signature and the trusted comment. Both must hold and
// the key ids must match.
base::Result<void> minisign_verify_file(const std::filesystem::path& file, std::string_view signature_base64,
                                        const MinisignKey& key);

}  // namespace qn::update
