#pragma once
// Update packages signed in the test by Debian's minisign: a key pair made
// for the test (no password) and detached signatures, both handed over in
// the base64 form the program is configured with.
#include <filesystem>
#include <string>

namespace qn::fakes {

class TestSigner {
public:
    // Makes a fresh key pair in `folder`.
    explicit TestSigner(const std::filesystem::path& folder);

    // Base64 of the public-key file.
    const std::string& public_key() const { return public_key_; }
    // Base64 of the signature file of `file`: prehashed (minisign's default)
    // or the legacy form ("-l").
    std::string sign(const std::filesystem::path& file, bool legacy = false,
                     const std::string& trusted_comment = "qn test package") const;

private:
    std::filesystem::path secret_;
    std::string public_key_;
};

// The decoded text of a base64 signature or key, and back.
std::string unbase64(const std::string& text);
std::string base64(const std::string& bytes);

}  // namespace qn::fakes
