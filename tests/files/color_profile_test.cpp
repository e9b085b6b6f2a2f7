// Colour-profile detection over small crafted files: chunk orders, markers,
// flag bytes, cut files, other formats and paths that are no files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "files/pictures/color_profile.h"
#include "storage/storage_fixture.h"

namespace qn::files {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Writes n with its highest byte first: 40 becomes 00 00 00 28. The braces build a string of
// exactly four chars, so zero bytes stay in.
std::string be32(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

// Lays out length, type, body and a four-byte checksum of zeros, 12 bytes more than `length`. The
// checksum is not computed, so the answers expected here cannot depend on a valid one.
std::string chunk(const std::string& type, std::size_t length = 13) {
    return be32(static_cast<std::uint32_t>(length)) + type + std::string(length, '\x07') + be32(0);
}

std::string png(std::initializer_list<std::string> types) {
    std::string out = "\x89PNG\r\n\x1A\n"s;
    for (const auto& type : types) out += chunk(type, type == "IDAT" ? 40 : 13);
    return out;
}

// The length field counts its own two bytes but not the marker: a payload of 60000 gives 60002,
// written EA 62. It has 16 bits, so a payload may hold at most 65533 bytes.
std::string segment(unsigned char code, const std::string& payload) {
    const auto length = static_cast<std::uint16_t>(payload.size() + 2);
    return "\xFF"s + static_cast<char>(code) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) +
           payload;
}

const std::string kSoi = "\xFF\xD8"s;
// The s suffix keeps the zero bytes inside the literal; a plain C string would end after "JFIF".
const std::string kApp0 = segment(0xE0, "JFIF\0\x01\x02\0\0\x01\0\x01\0\0"s);
const std::string kIccApp2 = segment(0xE2, "ICC_PROFILE\0\x01\x01"s + std::string(20, 'p'));
// Has the same marker code as the ICC segment but another identifier, so the code alone must not
// decide.
const std::string kFlashPixApp2 = segment(0xE2, "FPXR\0\0\0\0\0\0\0\0\0\0"s);
// The 64 bytes of 's' follow the segment and are not counted in its length, as with real scan
// data.
const std::string kScan = segment(0xDA, std::string(10, '\0')) + std::string(64, 's');

// The flag byte lands at offset 20, after five fields of four bytes. A file cut to 20 bytes
// therefore ends just before it.
std::string webp(const std::string& kind, char flags) {
    return "RIFF"s + be32(100) + "WEBP" + kind + be32(10) + flags + std::string(9, '\0');
}

class ColorProfileTest : public storage::testing::StorageFixture {
protected:
    bool probe(const std::string& bytes) {
        const fs::path path = dir_ / ("f" + std::to_string(n_++));
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the next line reads it.
        std::ofstream(path, std::ios::binary) << bytes;
        return image_color_profile({path.string()});
    }

    // Gives each probe its own file name: f0, f1 and so on.
    int n_ = 0;
};

TEST_F(ColorProfileTest, DecidesFromTheHeadersOfEachFormat) {
    struct Case {
        std::string name;
        std::string bytes;
        bool answer;
    };
    const std::string gama_only = png({"IHDR", "gAMA"});
    // In PNG rows iCCP counts if it comes before IDAT, while gAMA or cHRM counts unless sRGB is
    // present, in either order. In the VP8X rows bit 0x20 decides: 0x30 is true, 0x10 false.
    const Case cases[] = {
        {"png iCCP", png({"IHDR", "iCCP", "IDAT"}), true},
        {"png iCCP after IDAT", png({"IHDR", "IDAT", "iCCP"}), false},
        {"png sRGB before gAMA", png({"IHDR", "sRGB", "gAMA", "IDAT"}), false},
        {"png gAMA before sRGB", png({"IHDR", "gAMA", "sRGB", "IDAT"}), false},
        {"png gAMA alone", png({"IHDR", "gAMA", "IDAT"}), true},
        {"png cHRM then IEND", png({"IHDR", "cHRM", "IEND"}), true},
        {"png pHYs", png({"IHDR", "pHYs", "IDAT"}), false},
        {"png cut after gAMA", gama_only, true},
        {"png cut inside a header after gAMA", gama_only + "\0\0"s, true},
        {"png cut after IHDR", png({"IHDR"}), false},
        {"png length past the end", "\x89PNG\r\n\x1A\n"s + be32(0x7fffffff) + "IHDR", false},
        {"png first chunk not IHDR", png({"gAMA", "IDAT"}), true},
        {"jpeg APP0 then ICC APP2", kSoi + kApp0 + kIccApp2 + kScan, true},
        {"jpeg ICC APP2 after the scan", kSoi + kApp0 + kScan + kIccApp2, false},
        {"jpeg FlashPix APP2 only", kSoi + kApp0 + kFlashPixApp2 + kScan, false},
        {"jpeg short APP2 then ICC", kSoi + segment(0xE2, "ICC_PROF") + kIccApp2, true},
        {"jpeg restart and TEM markers", kSoi + "\xFF\xD0\xFF\x01"s + kIccApp2, true},
        {"jpeg garbage after SOI", kSoi + "JFIF...."s, false},
        {"jpeg fill bytes", kSoi + "\xFF\xFF\xE2"s + kIccApp2, false},
        {"jpeg end of image", kSoi + "\xFF\xD9"s + kIccApp2, false},
        {"jpeg length below 2", kSoi + "\xFF\xE1\x00\x01"s + kIccApp2, false},
        {"jpeg cut inside a length", kSoi + "\xFF\xE1\x00"s, false},
        {"jpeg cut before a marker", kSoi + kApp0, false},
        {"webp VP8X flags 20", webp("VP8X", '\x20'), true},
        {"webp VP8X flags 30", webp("VP8X", '\x30'), true},
        {"webp VP8X flags 10", webp("VP8X", '\x10'), false},
        {"webp VP8L", webp("VP8L", '\x20'), false},
        {"webp cut at 20 bytes", webp("VP8X", '\x20').substr(0, 20), false},
        {"riff wave", "RIFF"s + be32(100) + "WAVEfmt " + std::string(10, '\x20'), false},
        {"bmp", "BM" + std::string(60, '\x20'), false},
        {"gif", "GIF89a" + std::string(60, '\x20'), false},
        {"tiff", "II*\0"s + std::string(60, '\x20'), false},
        {"empty", "", false},
        {"one byte", "\x89"s, false},
        {"two bytes", kSoi, false},
        {"three bytes", "\x89PN"s, false},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the name tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(probe(c.bytes), c.answer) << c.name;
}

TEST_F(ColorProfileTest, ABodyLargerThanTheBufferIsSkippedBySeeking) {
    // The APP1 body spans several buffers; the ICC segment lies beyond them.
    EXPECT_TRUE(probe(kSoi + segment(0xE1, std::string(60000, 'x')) + kIccApp2));
    // iCCP starts at offset 50020: 8 signature bytes plus 12 + 50000 for zTXt. A wrong skip would
    // miss its header.
    std::string big = "\x89PNG\r\n\x1A\n"s + chunk("zTXt", 50000) + chunk("iCCP");
    EXPECT_TRUE(probe(big));
}

TEST_F(ColorProfileTest, PathsThatAreNoReadableFileAnswerFalse) {
    EXPECT_FALSE(image_color_profile({(dir_ / "missing.png").string()}));
    // The image extension must not make a folder pass for a file.
    fs::create_directories(dir_ / "folder.png");
    EXPECT_FALSE(image_color_profile({(dir_ / "folder.png").string()}));
    // A pipe nobody writes to answers at once instead of waiting.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
    EXPECT_FALSE(image_color_profile({(dir_ / "pipe.png").string()}));
    // The suffix keeps the NUL inside the path; a call that takes a C string would see just the
    // part before it.
    EXPECT_FALSE(image_color_profile({(dir_ / "f").string() + "\0x"s}));
}

}  // namespace
}  // namespace qn::files
