#pragma once
// Random identifiers and keys from the system's cryptographic generator.
#include <cstddef>
#include <span>
#include <string>

namespace qn::base::ids {

// Fills `out` with cryptographically strong random bytes.
void random_bytes(std::span<unsigned char> out);
// A version 4 UUID in lower case, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string uuid_v4();
// `bytes` random bytes as 2 * bytes lower-case hex digits.
std::string random_token_hex(std::size_t bytes);
// Lower-case hex of arbitrary bytes.
std::string hex_lower(std::span<const unsigned char> bytes);

}  // namespace qn::base::ids
