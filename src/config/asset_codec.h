#pragma once
// Compression and hashing shared by the asset packer (a build-time tool) and
// the tables the program serves from. Bytes travel as std::string.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qn::config {

// Brotli at the given quality with the largest standard window. The mode
// hint follows the file's extension (text, font or generic).
base::Result<std::string> brotli_compress(std::string_view data, std::string_view path, int quality = 11);

// Decompresses into a buffer of exactly `expected_size` bytes; anything else
// (corrupt stream, other length) is an error.
base::Result<std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size);

// "'sha256-" + base64(SHA-256(content)) + "'".
std::string script_hash(std::string_view content);

// Scripts are the .js and .mjs files (case-insensitive extension).
bool is_script_path(std::string_view path);

// Lower-case extension without the dot ("" when there is none).
std::string extension_of(std::string_view path);

// Case-insensitive order of paths (ASCII folding), byte order on a tie.
bool path_less_case_insensitive(std::string_view a, std::string_view b);

}  // namespace qn::config
