/*
 * Compresses and restores assets with Brotli, turns script text into a hash source for the content
 * security policy, and answers questions about asset paths. The extension decides both the encoder
 * mode and whether a path counts as a script, and it is lowered first so that "A.JS" and "a.js"
 * act alike. Whoever keeps compressed data must also keep its original length, which
 * brotli_decompress needs.
 */
#include "config/asset_codec.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include "base/base64.h"

namespace qn::config {
namespace {

// Folds ASCII letters only, whatever the locale; the bytes of other UTF-8 letters pass unchanged.
char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The mode only tunes the encoder. A decoder does not need to be told it, so a less fitting choice
// costs size and not correctness.
BrotliEncoderMode mode_for(std::string_view path) {
    const std::string ext = extension_of(path);
    if (ext == "woff2" || ext == "woff" || ext == "ttf" || ext == "otf") {
        return BROTLI_MODE_FONT;
    }
    if (ext == "js" || ext == "mjs" || ext == "css" || ext == "html" || ext == "svg" || ext == "json" ||
        ext == "txt") {
        return BROTLI_MODE_TEXT;
    }
    return BROTLI_MODE_GENERIC;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

base::Result<std::string> brotli_compress(std::string_view data, std::string_view path, int quality) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    if (out.empty()) {
        out.resize(data.size() + 1024);
    }
    // Goes in as the room in the buffer and comes back as the number of bytes written, hence the
    // resize at the end.
    std::size_t out_size = out.size();
    const BROTLI_BOOL ok =
        BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, mode_for(path), data.size(), bytes_of(data),
                              &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (ok != BROTLI_TRUE) {
        return base::fail("brotli compression failed for " + std::string(path));
    }
    out.resize(out_size);
    return out;
}

base::Result<std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size) {
    std::string out(expected_size, '\0');
    std::size_t out_size = out.size();
    // The buffer is exact: a stream that would write more fails as an error.
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        compressed.size(), bytes_of(compressed), &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS) {
        return base::fail("corrupt compressed asset");
    }
    // Reached when the stream holds too little, say 90 bytes where 100 are expected; one that
    // holds more has already failed in the decoder.
    if (out_size != expected_size) {
        return base::fail("compressed asset has the wrong length");
    }
    return out;
}

// A browser hashes the exact bytes of the script, so `content` must be the very text that is
// served: even a changed line ending gives another hash. The digest fills 32 bytes of the larger
// buffer, and only those are encoded.
std::string script_hash(std::string_view content) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(content.data(), content.size(), digest.data(), &length, EVP_sha256(), nullptr);
    const std::string_view raw(reinterpret_cast<const char*>(digest.data()), length);
    return "'sha256-" + base::base64::encode(raw) + "'";
}

std::string extension_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // The folders are cut off first, so the dot in "v1.2/readme" does not count.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".gitignore" has none, while "a.tar.gz"
    // gives "gz".
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), fold);
    return ext;
}

bool is_script_path(std::string_view path) {
    const std::string ext = extension_of(path);
    return ext == "js" || ext == "mjs";
}

// Case is ignored first, and the plain byte order only parts paths that fold alike. Different
// paths therefore never count as equal: "App.js" comes before "app.js", and both before "b.js".
bool path_less_case_insensitive(std::string_view a, std::string_view b) {
    const auto folded_less = [](char x, char y) {
        // `char` may be signed; the casts put bytes beyond ASCII after the ASCII ones on every
        // platform.
        return static_cast<unsigned char>(fold(x)) < static_cast<unsigned char>(fold(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded_less)) {
        return true;
    }
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded_less)) {
        return false;
    }
    return a < b;
}

}  // namespace qn::config
