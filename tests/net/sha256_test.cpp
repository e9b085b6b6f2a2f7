/*
 * Checks a SHA-256 implementation against published digests and against OpenSSL. The same bytes go
 * through the one-call text form, the incremental feed and finish, and the file reader, and all
 * must give one digest. The block function is also compared directly with its generic counterpart,
 * from an equal starting state.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <fstream>
#include <random>

#include "net/sha256.h"
#include "net_fixture.h"

namespace qn::net {
namespace {

// The digest comes from OpenSSL but is turned into text by the tested sha256_hex. The formatting
// is therefore proved by the literal digests in FipsExamples, not by comparisons with this helper.
std::string reference(std::string_view bytes) {
    unsigned char d[32];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    Sha256Digest digest;
    std::copy(std::begin(d), std::end(d), digest.begin());
    return sha256_hex(digest);
}

TEST(Sha256, FipsExamples) {
    struct Vector {
        std::string message;
        const char* digest;
    };
    const Vector vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The size is printed instead of the message, since one message is a million bytes long.
    for (const auto& v : vectors) EXPECT_EQ(sha256_text(v.message), v.digest) << v.message.size() << " bytes";
}

TEST(Sha256, PaddingBoundariesWholeAndBytewise) {
    // Padding adds one marker byte and an eight-byte length. With 55 bytes that makes 55 + 1 + 8 =
    // 64, just one block, while 56 bytes need a second; 119 and 120 repeat this one block later.
    // The others sit on or beside a full block.
    for (std::size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u}) {
        const std::string m(n, 'q');
        Sha256 bytewise;
        for (char c : m) bytewise.feed(std::string_view(&c, 1));
        EXPECT_EQ(sha256_hex(bytewise.finish()), reference(m)) << n;
        EXPECT_EQ(sha256_text(m), reference(m)) << n;
    }
}

TEST(Sha256, AnySplitAndBothCompressionsAgree) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string data(70000, '\0');
    for (auto& c : data) c = static_cast<char>(rng());
    const std::string want = reference(data);
    for (std::size_t step : {0u, 1u, 3u, 63u, 64u, 65u, 1000u, 4096u}) {
        Sha256 h;
        std::size_t pos = 0;
        while (pos < data.size()) {
            h.feed(std::string_view());  // empty pieces change nothing
            // Step 0 takes everything at once. Otherwise the piece varies with the position: step
            // 63 takes 63 bytes first, then 63 + 63 % 5 = 66, so pieces start at changing offsets
            // within a block.
            const std::size_t take = std::min(data.size() - pos, step == 0 ? data.size() : step + (pos % 5));
            h.feed(std::string_view(data).substr(pos, take));
            pos += take;
        }
        EXPECT_EQ(sha256_hex(h.finish()), want) << step;
    }
    // Any state will do here, as only the agreement of the two functions counts. 1000 blocks are
    // 64000 bytes, within the 70000 available.
    Sha256State fast{1, 2, 3, 4, 5, 6, 7, 8};
    Sha256State plain = fast;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    sha256_blocks(fast, bytes, 1000);
    sha256_blocks_generic(plain, bytes, 1000);
    EXPECT_EQ(fast, plain);
}

TEST(Sha256File, WholeFileAndErrors) {
    testing::TempDir dir;
    // One byte over 1 MiB leaves a short tail to read, and the changed byte keeps the content from
    // being uniform.
    std::string data((1 << 20) + 1, 'z');
    data[12345] = 'x';
    { std::ofstream(dir / "big.bin", std::ios::binary) << data; }
    { std::ofstream(dir / "empty.bin", std::ios::binary); }
    EXPECT_EQ(sha256_file(dir / "big.bin").value(), reference(data));
    EXPECT_EQ(sha256_file(dir / "empty.bin").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    auto missing = sha256_file(dir / "none.bin");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
    EXPECT_FALSE(sha256_file(dir.path()));
    // A read that fails midway is an error, not the digest of what was read.
    EXPECT_FALSE(sha256_file("/proc/self/mem"));
    // A stop asked for ends the reading at the next block.
    int asked = 0;
    // The first question answers false and the second true, so exactly two are asked: the reader
    // must check between blocks and must not ask again once told to stop.
    auto stopped = sha256_file(dir / "big.bin", [&asked] { return ++asked > 1; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "cancelled");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(sha256_file(dir / "big.bin", [] { return false; }).value(), reference(data));
}

}  // namespace
}  // namespace qn::net
