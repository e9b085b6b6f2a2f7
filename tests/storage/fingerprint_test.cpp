/*
 * Checks a 64-bit content fingerprint against fixed vectors, against a plain reference SipHash,
 * and against itself when the same bytes arrive in pieces or from a file. The reference puts the
 * byte count in front of the bytes and hashes one whole message, so it also spells out the format
 * that the tested code must keep. The file checks work in a temporary folder of their own, which
 * is removed at the end.
 */
#include "storage/fingerprint.h"

#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/siphash_reference.h"

namespace {

using qn::testing::siphash_reference;

using qn::storage::content_hash;
using qn::storage::content_hash_hex;

// The message is the byte count as 8 little-endian bytes, then the bytes themselves. For "abc"
// that is 03, seven zero bytes, 61 62 63, hashed with 1 compression round and 3 finalisation
// rounds.
std::uint64_t reference_fingerprint(const std::string& bytes) {
    std::vector<unsigned char> message;
    std::uint64_t count = bytes.size();
    for (int i = 0; i < 8; ++i) message.push_back(static_cast<unsigned char>(count >> (8 * i)));
    message.insert(message.end(), bytes.begin(), bytes.end());
    return siphash_reference(message, 1, 3);
}

TEST(Fingerprint, KnownVectors) {
    struct Case {
        std::string bytes;
        const char* hex;
    };
    const Case cases[] = {
        {"", "bd60acb658c79e45"},
        {"abc", "4aa3e4b34416e6c9"},
        {"{}", "557a7b12513fca99"},
    };
    for (const Case& c : cases) EXPECT_EQ(content_hash_hex(c.bytes), c.hex) << '"' << c.bytes << '"';
}

TEST(Fingerprint, MatchesWholeMessageHashAtEveryBlockBoundary) {
    // Lengths around the 8-byte blocks and past 256, where the length byte wraps.
    std::string bytes;
    for (std::size_t length = 0; length <= 300; ++length) {
        ASSERT_EQ(content_hash(bytes), reference_fingerprint(bytes)) << "length " << length;
        // The text grows after the check, so the empty text is compared first and the longest one
        // has 300 bytes.
        bytes.push_back(static_cast<char>(length * 37 + 11));
    }
    // Bytes with the top bit set must not be sign-extended into the words.
    const std::string high(19, '\xff');
    EXPECT_EQ(content_hash(high), reference_fingerprint(high));
}

TEST(Fingerprint, PiecesAndFilesGiveTheSameFingerprint) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i) bytes.push_back(static_cast<char>(i * 131 + 7));
    for (std::size_t piece : {1u, 3u, 7u, 8u, 9u, 4096u}) {
        // The count is hashed ahead of the content, so the total size must be known before the
        // first update. With pieces of 4096 the 5000 bytes arrive as 4096 and 904.
        qn::storage::ContentHasher hasher(bytes.size());
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            hasher.update(std::string_view(bytes).substr(at, piece));
        }
        EXPECT_EQ(hasher.finish(), content_hash(bytes)) << "pieces of " << piece;
    }

    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qn-fp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string large(3 << 20, 'L');  // more than one read
    for (const std::string* content : std::vector<const std::string*>{&bytes, &large}) {
        // The stream is a temporary that closes at the end of this statement, so the content is in
        // the file before it is hashed.
        std::ofstream(dir / "f", std::ios::binary | std::ios::trunc) << *content;
        EXPECT_EQ(qn::storage::file_content_hash_hex(dir / "f"), content_hash_hex(*content));
    }
    std::ofstream(dir / "empty", std::ios::binary);
    EXPECT_EQ(qn::storage::file_content_hash_hex(dir / "empty"), "bd60acb658c79e45");
    EXPECT_EQ(qn::storage::file_content_hash_hex(dir / "missing").error().message,
              "No such file or directory (os error 2)");
    EXPECT_EQ(qn::storage::file_content_hash_hex(dir).error().message, "Is a directory (os error 21)");
    std::filesystem::remove_all(dir);
}

TEST(Fingerprint, HexIsSixteenLowerCaseDigitsAndTellsCloseInputsApart) {
    // A trailing line break is a different document.
    EXPECT_NE(content_hash_hex("{\"a\":1}"), content_hash_hex("{\"a\":1}\n"));
    // A zero byte appended must not read as the same message.
    EXPECT_NE(content_hash_hex(std::string("a")), content_hash_hex(std::string("a\0", 2)));
    for (const std::string& input : {std::string("x"), std::string(1000, 'q')}) {
        std::string hex = content_hash_hex(input);
        ASSERT_EQ(hex.size(), 16u);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    }
}

}  // namespace
