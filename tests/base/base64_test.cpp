/*
 * Pins the Base64 encoder and the exact refusals of the strict decoder. Known pairs are checked in
 * both directions, then malformed texts are matched against full error messages, and last a
 * growing byte string goes through both functions. Padding is required, and line breaks or blanks
 * are refused wherever they stand.
 */
#include <string>

#include <gtest/gtest.h>

#include "base/base64.h"

namespace base64 = qn::base::base64;

namespace {

TEST(Base64, EncodesWithPadding) {
    // The byte string with a NUL needs an explicit length, or it would end at once. Its bytes 00
    // FF FE split into the six-bit values 0, 15, 63 and 62, which are A, P, / and +.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"A", "QQ=="},          {"AB", "QUI="},
        {"ABC", "QUJD"},    {"ABCD", "QUJDRA=="},   {std::string("\0\xff\xfe", 3), "AP/+"},
        {"Привет", "0J/RgNC40LLQtdGC"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64::encode(bytes), text);
        EXPECT_EQ(base64::decode(text).value(), bytes) << text;
    }
}

TEST(Base64, DecoderRefusalsAreExact) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Messages give the byte's decimal code and its offset from 0. In "QUJ=" the J stands for
    // 001001, and its low two bits belong to no output byte, so they must be zero; they are 01,
    // hence symbol 74 at offset 2. With five characters, a bad last one is named before the length
    // is.
    const Case cases[] = {
        {"QUJ", "Invalid padding"},                               // missing pad
        {"QQ", "Invalid padding"},
        {"QUJDRA", "Invalid padding"},
        {"QUJ=", "Invalid last symbol 74, offset 2."},            // bits beyond the content
        {"QR==", "Invalid last symbol 82, offset 1."},
        {"QUJD\n", "Invalid symbol 10, offset 4."},               // a line break at the end
        {"QUJDRA==\n", "Invalid symbol 10, offset 8."},
        {"QUJD\r\n", "Invalid symbol 13, offset 4."},
        {"QU\nJD", "Invalid symbol 10, offset 2."},               // inside
        {"QUJD QUJD", "Invalid symbol 32, offset 4."},
        {"A\nAA\n", "Invalid symbol 10, offset 4."},              // the stray last one is named first
        {"QQ==QUJD", "Invalid symbol 61, offset 2."},             // data after the pad
        {"QQ=A", "Invalid symbol 61, offset 2."},
        {"Q===", "Invalid symbol 61, offset 1."},
        {"====", "Invalid symbol 61, offset 0."},
        {"QUJDR", "Invalid input length: 5"},                     // one data character too many
        {"QUJDRA=", "Invalid padding"},
        {"QUJDRA===", "Invalid symbol 61, offset 6."},            // padding inside an earlier quad
        {"data:QQ==", "Invalid symbol 58, offset 4."},
        {"QUJD-_==", "Invalid symbol 45, offset 4."},             // the URL alphabet is not this one
    };
    for (const auto& c : cases) {
        auto decoded = base64::decode(c.text);
        ASSERT_FALSE(decoded.has_value()) << c.text;
        EXPECT_EQ(decoded.error().message, c.error) << c.text;
    }
    EXPECT_EQ(base64::decode("").value(), "");
}

TEST(Base64, RoundTripsEveryByteAndLength) {
    std::string bytes;
    // Lengths 0 to 299 cover each remainder by three. As 37 is odd, 256 successive multiples give
    // 256 different low bytes, so each byte value occurs.
    for (int i = 0; i < 300; ++i) {
        const std::string text = base64::encode(bytes);
        ASSERT_EQ(text.size() % 4, 0u);
        ASSERT_EQ(base64::decode(text).value(), bytes) << i;
        bytes.push_back(static_cast<char>(i * 37));
    }
}

}  // namespace
