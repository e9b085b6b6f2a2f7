/*
 * Checks the updater's signature verification with keys and signatures made on the spot by a test
 * signer. The fixture writes a package into a temporary folder and signs it there, then each test
 * passes file, signature and public key to the verifier. Tampering is done by decoding the
 * signature file, swapping one of its lines and encoding it again, so the rest stays valid and the
 * refusal has a single cause.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fakes/test_signer.h"
#include "net/net_fixture.h"
#include "update/minisign.h"
#include "update_files.h"

namespace qn::update {
namespace {

namespace fs = std::filesystem;
using net::testing::TempDir;

using testing::write_file;

// Replaces line `index` (from 0) of a base64 signature file.
std::string with_line(const std::string& signature, std::size_t index, const std::string& line) {
    std::string text = fakes::unbase64(signature);
    std::size_t start = 0;
    // The index must name an existing line: when find runs out of newlines it returns npos, and
    // adding 1 wraps back to the start of the text.
    for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    const auto end = text.find('\n', start);
    text.replace(start, end - start, line);
    return fakes::base64(text);
}

// Counts lines as with_line does and leaves out the newline, so a line can be read, altered and
// put back under the same index.
std::string line_of(const std::string& signature, std::size_t index) {
    const std::string text = fakes::unbase64(signature);
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

class MinisignTest : public ::testing::Test {
protected:
    void SetUp() override {
        package = dir / "package";
        write_file(package, std::string(100000, 'q') + "end");
    }
    MinisignKey key() const { return minisign_public_key(signer.public_key()).value(); }

    TempDir dir;
    // Declared after dir because it is built from that folder's path, and members are constructed
    // in order of declaration.
    fakes::TestSigner signer{dir.path()};
    fs::path package;
};

TEST_F(MinisignTest, ConfiguredKeyFormHas152Characters) {
    // 152 base64 characters hold at most 152 / 4 * 3 = 114 bytes, which is the whole public key
    // file with its comment line, not just the key.
    EXPECT_EQ(signer.public_key().size(), 152u);
    EXPECT_TRUE(minisign_public_key(signer.public_key()));
    EXPECT_FALSE(minisign_public_key("bm90IGEga2V5"));
}

TEST_F(MinisignTest, PrehashedAndLegacySignaturesVerify) {
    // Minisign signs either a hash of the file or, in the legacy form, the file itself, and both
    // must pass. The streamed text is evaluated only on failure, so error() is not read from a
    // good result.
    for (bool legacy : {false, true}) {
        auto verified = minisign_verify_file(package, signer.sign(package, legacy), key());
        EXPECT_TRUE(verified) << (legacy ? "legacy: " : "prehashed: ") << verified.error().message;
    }
}

TEST_F(MinisignTest, EveryTamperingIsRefusedWithItsText) {
    for (bool legacy : {false, true}) {
        const std::string good = signer.sign(package, legacy);
        const fs::path flipped = dir / "flipped";
        std::string bytes(100000, 'q');
        // Only the last of 100003 bytes differs, so a verifier that stopped reading early would
        // miss it.
        bytes += "enD";
        write_file(flipped, bytes);

        std::string global = line_of(good, 3);
        // Swapping A and B always changes the character and keeps the line readable as base64, so
        // the refusal comes from the check itself and not from decoding.
        global[10] = global[10] == 'A' ? 'B' : 'A';
        TempDir other_dir;
        fakes::TestSigner other(other_dir.path());

        struct Case {
            const char* name;
            fs::path file;
            std::string signature;
            std::string_view text;
        };
        // The global signature covers the trusted comment, so altering either one fails even
        // though the package is untouched. The last row is a correct signature by another signer,
        // and it must be reported as a different key rather than as a failed signature.
        const Case cases[] = {
            {"one flipped byte", flipped, good, kSignatureFailed},
            {"trusted comment changed", package, with_line(good, 2, "trusted comment: qn test packagf"), kSignatureFailed},
            {"global signature changed", package, with_line(good, 3, global), kSignatureFailed},
            {"another key", package, other.sign(package, legacy), kSignatureOtherKey},
        };
        for (const auto& c : cases) {
            auto verified = minisign_verify_file(c.file, c.signature, key());
            ASSERT_FALSE(verified) << c.name;
            EXPECT_EQ(verified.error().message, c.text) << c.name << (legacy ? " (legacy)" : "");
        }
    }
}

}  // namespace
}  // namespace qn::update
