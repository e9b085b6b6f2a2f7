/*
 * Verifies a file against a detached minisign signature, with OpenSSL doing the Ed25519 and
 * BLAKE2b work. The caller first turns the public-key file into a MinisignKey, then passes it to
 * minisign_verify_file. That parses the signature file, compares key ids, checks the main
 * signature and last the global one. Each step that fails ends the check with an error, so success
 * is reached only after both signatures hold.
 */
#include "update/minisign.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/base64.h"
#include "base/file_read.h"

namespace qn::update {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSignatureLength = 64;

// The signature file after decoding. `prehashed` selects what the main signature covers: the
// BLAKE2b digest when true, the file's own bytes when false.
struct SignatureFile {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, kSignatureLength> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, kSignatureLength> global_signature{};
};

// The lines of a text, "\r\n" or "\n" ended; a missing final break is fine.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, so the decoded string must outlive them. "a\r\nb" gives "a" and
    // "b", "a\n" gives just "a", and an empty text gives no lines; blank lines in between are
    // kept.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Reads exactly N bytes without a check of its own, so callers must have tested the decoded length
// first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& into, std::string_view from) {
    for (std::size_t i = 0; i < N; ++i) into[i] = static_cast<std::uint8_t>(from[i]);
}

base::Result<std::string> decoded_file(std::string_view file_base64, std::string_view what) {
    // Undoes the outer base64 layer only; the key and signature lines inside are base64 again and
    // are decoded by the parsers. `what` opens the error text.
    auto text = base::base64::decode(file_base64);
    if (!text) return base::fail(std::string(what) + ": " + text.error().message);
    return std::move(*text);
}

base::Result<SignatureFile> parse_signature(std::string_view signature_base64) {
    auto text = decoded_file(signature_base64, "invalid signature");
    if (!text) return std::unexpected(text.error());
    const auto lines = lines_of(*text);
    // The positions are fixed: untrusted comment, signature, trusted comment, global signature;
    // further lines are ignored. The count is tested first because the other conditions index into
    // the list.
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment: ") ||
        !lines[2].starts_with("trusted comment: ")) {
        return base::fail("invalid signature: not a minisign signature file");
    }
    auto sig = base::base64::decode(lines[1]);
    // The decoded line is algorithm, key id and signature: 2 + 8 + 64 = 74 bytes. The fixed
    // offsets below rely on this length.
    if (!sig || sig->size() != 2 + 8 + kSignatureLength) return base::fail("invalid signature: bad signature line");
    SignatureFile out;
    const std::string_view algorithm = std::string_view(*sig).substr(0, 2);
    // The two algorithm marks differ only in the case of the second letter, so the comparison must
    // stay case-sensitive.
    if (algorithm == "ED") out.prehashed = true;
    else if (algorithm != "Ed") return base::fail("invalid signature: unknown algorithm");
    copy_bytes(out.key_id, std::string_view(*sig).substr(2, 8));
    copy_bytes(out.signature, std::string_view(*sig).substr(10));
    // Only the prefix is removed. The remaining text must stay as it is, since the global
    // signature covers those bytes.
    out.trusted_comment = std::string(lines[2].substr(std::string_view("trusted comment: ").size()));
    auto global = base::base64::decode(lines[3]);
    if (!global || global->size() != kSignatureLength) return base::fail("invalid signature: bad global signature");
    copy_bytes(out.global_signature, *global);
    return out;
}

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// `signature` must point to 64 bytes. False covers a mismatch and an OpenSSL failure alike, so
// neither can pass as verified.
bool ed25519_verify(const MinisignKey& key, const std::uint8_t* signature, std::string_view message) {
    PKey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), &EVP_PKEY_free);
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !ctx) return false;
    // The digest type is null because Ed25519 hashes internally. OpenSSL offers it only as a
    // one-shot call, so the whole message has to be in memory.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Compared with 1 because OpenSSL may return a negative value on an error, which a plain truth
    // test would take for success.
    return EVP_DigestVerify(ctx.get(), signature, kSignatureLength,
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Reads the whole file through `sink`, in 1 MiB blocks.
template <class Sink>
base::Result<void> read_file(const fs::path& file, Sink&& sink) {
    auto fd = base::file_read::open_read(file);
    if (!fd) return std::unexpected(base::os_error(fd.error()));
    base::file_read::advise_sequential(*fd);
    // One buffer serves every read, so the view given to `sink` is valid only during that call.
    std::vector<std::uint8_t> block(std::size_t{1} << 20);
    while (true) {
        auto n = base::file_read::read_some(*fd, block);
        if (!n) return std::unexpected(base::os_error(n.error()));
        // Zero bytes mark the end of the file; for an empty file `sink` is never called.
        if (*n == 0) return {};
        sink(std::string_view(reinterpret_cast<const char*>(block.data()), *n));
    }
}

base::Result<std::string> blake2b_of_file(const fs::path& file) {
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return base::fail("BLAKE2b unavailable");
    auto read = read_file(file, [&](std::string_view bytes) { EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()); });
    if (!read) return std::unexpected(read.error());
    // Sized for the largest digest OpenSSL knows, then cut to the length it reports, 64 bytes for
    // BLAKE2b-512.
    std::string digest(EVP_MAX_MD_SIZE, '\0');
    unsigned length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) != 1) {
        return base::fail("BLAKE2b failed");
    }
    digest.resize(length);
    return digest;
}

}  // namespace

base::Result<MinisignKey> minisign_public_key(std::string_view file_base64) {
    auto text = decoded_file(file_base64, "invalid public key");
    if (!text) return std::unexpected(text.error());
    std::optional<std::string_view> key_line;
    for (auto line : lines_of(*text)) {
        // The first line that is neither blank nor a comment is taken as the key; anything after
        // it is ignored.
        if (line.empty() || line.starts_with("untrusted comment:")) continue;
        key_line = line;
        break;
    }
    if (!key_line) return base::fail("invalid public key: no key line");
    auto raw = base::base64::decode(*key_line);
    // 2 + 8 + 32 = 42 bytes. The mark is "Ed" here even for a key whose signatures are prehashed
    // and marked "ED".
    if (!raw || raw->size() != 2 + 8 + 32 || !raw->starts_with("Ed")) return base::fail("invalid public key: bad key line");
    MinisignKey key;
    copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
    copy_bytes(key.key, std::string_view(*raw).substr(10));
    return key;
}

base::Result<void> minisign_verify_file(const fs::path& file, std::string_view signature_base64, const MinisignKey& key) {
    auto sig = parse_signature(signature_base64);
    if (!sig) return std::unexpected(sig.error());
    // Done before the file is read, so a wrong key costs no I/O and gets its own message. Matching
    // ids prove nothing by themselves; the signatures below decide.
    if (sig->key_id != key.key_id) return base::fail(std::string(kSignatureOtherKey));
    bool verified = false;
    if (sig->prehashed) {
        auto digest = blake2b_of_file(file);
        if (!digest) return std::unexpected(digest.error());
        verified = ed25519_verify(key, sig->signature.data(), *digest);
    } else {
        // Without prehashing the signature covers the raw bytes, so the file is held in memory
        // whole and the cost grows with its size.
        std::string whole;
        auto read = read_file(file, [&](std::string_view bytes) { whole.append(bytes); });
        if (!read) return std::unexpected(read.error());
        verified = ed25519_verify(key, sig->signature.data(), whole);
    }
    if (!verified) return base::fail(std::string(kSignatureFailed));
    // The 64 signature bytes followed directly by the comment text. This ties the comment to this
    // very signature; without the second check an altered comment would go unnoticed.
    std::string global_message(reinterpret_cast<const char*>(sig->signature.data()), kSignatureLength);
    global_message += sig->trusted_comment;
    if (!ed25519_verify(key, sig->global_signature.data(), global_message)) {
        return base::fail(std::string(kSignatureFailed));
    }
    return {};
}

}  // namespace qn::update
