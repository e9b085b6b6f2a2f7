// Picture type sniffing, and web_image_fetch against a loopback double in
// plain HTTP: schemes, statuses, redirects, the types the bytes and the
// header give, the size limit with and without a declared length, time-outs.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/base64.h"
#include "fakes/fake_service.h"
#include "files/pictures/media.h"
#include "net/http_client.h"

namespace qn::files {
namespace {

using namespace std::string_literals;

// Only the signature is real and the rest is filler: no test here needs a picture that can be
// decoded.
const std::string kPng = "\x89PNG\r\n\x1A\n"s + std::string(24, '\x01');
const std::string kJpeg = "\xFF\xD8\xFF\xE0"s + std::string(16, '\x02');
const std::string kHtml = "<!doctype html><html><body>hello</body></html>";

struct SniffCase {
    std::string bytes;
    // None means that the bytes must not be recognised.
    std::optional<std::string> mime;
};

TEST(SniffImageMime, RecognisesSignaturesAndNeedsTheirWholeLength) {
    // The literal is split because `\x18f` would be read as one longer hex escape. The `s` suffix
    // keeps the leading zero bytes, at which a plain C string would end.
    const std::string ftyp = "\x00\x00\x00\x18" "ftyp"s;
    // Most signatures stand beside a shortened or altered form that must fail. The SVG tag is
    // found in either case of letters, but must end within the first 512 bytes: 508 blanks plus
    // the 4 of `<svg` make 512 and pass, while 509 blanks make 513 and fail.
    const SniffCase cases[] = {
        {"\xFF\xD8\xFF"s, "image/jpeg"},
        {"\xFF\xD8"s, std::nullopt},
        {"\x89PNG\r\n\x1A\n"s, "image/png"},
        {"\x89PNG\r\n\x1A"s, std::nullopt},
        {"GIF87a", "image/gif"},
        {"GIF89a", "image/gif"},
        {"GIF89", std::nullopt},
        {"RIFF\x10\x00\x00\x00WEBP"s, "image/webp"},
        {"RIFF\x10\x00\x00\x00WAVE"s, std::nullopt},
        {ftyp + "avif", "image/avif"},
        {ftyp + "avis", "image/avif"},
        {ftyp + "mif1", "image/heic"},
        {ftyp + "heic", "image/heic"},
        {ftyp + "heix", "image/heic"},
        {ftyp + "isom", std::nullopt},
        {ftyp + "avi", std::nullopt},
        {"BM", "image/bmp"},
        {"", std::nullopt},
        {"B", std::nullopt},
        {"<SVG xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
        {std::string(508, ' ') + "<svg", "image/svg+xml"},
        {std::string(509, ' ') + "<svg", std::nullopt},
        {kHtml, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = sniff_image_mime(c.bytes);
        // A failure prints the length, since many of the inputs are binary.
        EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, c.mime) << c.bytes.size() << " bytes";
    }
}

TEST(HeaderImageType, CutsTrimsAndLowersOnlyReadableValues) {
    // The value is cut at the semicolon, trimmed of blanks and tabs, and lowered.
    EXPECT_EQ(header_image_type("Image/PNG; charset=binary"), "image/png");
    EXPECT_EQ(header_image_type("Image/WebP ; q=1"), "image/webp");
    EXPECT_EQ(header_image_type("\timage/gif\t"), "image/gif");
    // One control or non-ASCII character empties the whole answer; the readable part is not kept.
    EXPECT_EQ(header_image_type("image/png\x7f"), "");
    EXPECT_EQ(header_image_type("image/пнг"), "");
    EXPECT_EQ(header_image_type(""), "");
}

// Each test talks to its own local server. `fetch` folds the mime and the error text into one
// string, so a single comparison covers success and failure.
class WebImageFetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes::FakeService::Options plain;
        plain.tls = false;
        fake = std::make_unique<fakes::FakeService>(plain);
    }
    void TearDown() override {
        net::drop_shared_clients();  // closes kept connections before the server stops
        fake.reset();
    }

    std::string url(const std::string& path) const { return fake->base_url() + path; }

    void serve(const std::string& path, std::string body, std::string type) {
        fake->answer("GET", path, fakes::Answer(200, std::move(body), std::move(type)));
    }

    // The mime, or the error text.
    std::string fetch(const std::string& address, std::chrono::milliseconds timeout = kWebImageTimeout) {
        auto got = web_image_fetch({address}, {nullptr, timeout});
        if (!got) return got.error().message;
        // Set only on success: after a failed fetch `last_data` still holds the bytes of an
        // earlier one.
        last_data = got->data;
        return got->mime;
    }

    std::unique_ptr<fakes::FakeService> fake;
    std::string last_data;
};

TEST_F(WebImageFetchTest, TrimsTheAddressAndSendsTheAcceptHeader) {
    serve("/p.png", kPng, "image/png");
    EXPECT_EQ(fetch(" \t" + url("/p.png") + "\n "), "image/png");
    // The data is the served body in base64, byte for byte.
    EXPECT_EQ(last_data, base::base64::encode(kPng));
    const auto got = fake->received("/p.png");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].headers.at("accept"), kWebImageAccept);
}

TEST_F(WebImageFetchTest, RefusesOtherSchemesWithoutSendingAnything) {
    serve("/p.png", kPng, "image/png");
    // The host and port of the running server are used, so an address wrongly let through could
    // reach it and appear in `received()`.
    const std::string host = fake->base_url().substr(std::string("http://").size());
    for (const std::string& address :
         {"HTTP://" + host + "/p.png", "ftp://" + host + "/p.png", "file:///etc/passwd"s,
          "data:image/png;base64,iVBORw0KGgo="s, "//" + host + "/p.png", ""s}) {
        EXPECT_EQ(fetch(address), kWebSchemeError) << address;
    }
    EXPECT_TRUE(fake->received().empty());
}

TEST_F(WebImageFetchTest, TheBytesDecideAndAnImageHeaderIsTrustedOtherwise) {
    // 607 bytes of comment stand before `<svg`, beyond the 512 that are searched, so only the
    // header can name this type.
    const std::string svg_late = "<!--" + std::string(600, '-') + "--><svg xmlns='http://www.w3.org/2000/svg'/>";
    struct Case {
        std::string body;
        std::string type;
        std::string answer;
    };
    // A recognised signature wins over the header, so JPEG bytes sent as image/png answer
    // image/jpeg. Without one the header decides if it begins with `image/`, even with nothing
    // after the slash; `image` alone does not pass.
    const Case cases[] = {
        {kPng, "application/octet-stream", "image/png"},
        {kJpeg, "image/png", "image/jpeg"},
        {kHtml, "image/png", "image/png"},
        {kHtml, "text/html", std::string(kWebNotImageError)},
        {"<svg xmlns='http://www.w3.org/2000/svg'/>", "text/plain", "image/svg+xml"},
        {svg_late, "text/plain", std::string(kWebNotImageError)},
        {svg_late, "image/svg+xml", "image/svg+xml"},
        {kHtml, "Image/WebP ; q=1", "image/webp"},
        {kHtml, "image/", "image/"},
        {kHtml, "image", std::string(kWebNotImageError)},
        {kHtml, "", std::string(kWebNotImageError)},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A path of its own for each case keeps the scripted answers apart and names the failing
        // case.
        const std::string path = "/case" + std::to_string(n++);
        serve(path, c.body, c.type);
        EXPECT_EQ(fetch(url(path)), c.answer) << path << " as " << c.type;
    }
}

// There are no bytes to recognise, so the header's type is taken and the missing content is not an
// error.
TEST_F(WebImageFetchTest, AnEmptyBodyWithAnImageTypeIsAnEmptyPicture) {
    serve("/empty", "", "image/gif");
    EXPECT_EQ(fetch(url("/empty")), "image/gif");
    EXPECT_EQ(last_data, "");
}

TEST_F(WebImageFetchTest, StatusesAndRedirects) {
    fake->answer("GET", "/missing", fakes::Answer(404, "no", "text/plain"));
    fakes::Answer moved(302, "", "text/plain");
    moved.headers = {{"Location", url("/p.png")}};
    fake->answer("GET", "/moved", moved);
    fakes::Answer to_ftp(302, "", "text/plain");
    // The target names the double's own port, so the scheme is what stops this redirect.
    to_ftp.headers = {{"Location", "ftp://127.0.0.1:" + std::to_string(fake->port()) + "/p.png"}};
    fake->answer("GET", "/to-ftp", to_ftp);
    serve("/p.png", kPng, "image/png");

    EXPECT_EQ(fetch(url("/missing")), "http:404");
    // The redirect is followed, and type and data come from the final answer, not from the 302
    // with its text/plain.
    EXPECT_EQ(fetch(url("/moved")), "image/png");
    EXPECT_EQ(last_data, base::base64::encode(kPng));
    const std::string refused = fetch(url("/to-ftp"));
    // A forbidden redirect is reported as a network error, not with the scheme error that the
    // caller's own address would get.
    EXPECT_TRUE(refused.starts_with("web:net:")) << refused;
}

TEST_F(WebImageFetchTest, ALengthOfExactlyTheLimitIsAccepted) {
    std::string body = kPng;
    // resize keeps the signature at the front, so the type is still found in a body of exactly the
    // limit.
    body.resize(kWebImageLimit, '\0');
    serve("/big.png", body, "image/png");
    EXPECT_EQ(fetch(url("/big.png")), "image/png");
    // Base64 writes 4 characters for each started group of 3 bytes: 32 bytes would give (32 + 2) /
    // 3 * 4 = 44.
    EXPECT_EQ(last_data.size(), (kWebImageLimit + 2) / 3 * 4);
}

TEST_F(WebImageFetchTest, ADeclaredLengthOverTheLimitIsRefusedBeforeTheBody) {
    // The double declares the length and then sends nothing: a fetch that
    // waited for the body would end at the time-out instead.
    fakes::FileRoute route(std::string(kWebImageLimit + 1, '\0'));
    // No byte of the body is sent, so the answer can only come from the declared length, here one
    // over the limit.
    route.stall_after = 0;
    fake->serve_file("/declared", std::move(route));
    EXPECT_EQ(fetch(url("/declared"), std::chrono::seconds(20)), kWebTooBigError);
}

TEST_F(WebImageFetchTest, AnUndeclaredBodyStopsAtTheFirstByteOverTheLimit) {
    // Chunked, and stalled right after one byte too many: only a read that
    // stops there answers before the time-out.
    std::string body = kPng;
    // The body is 2 MiB longer than the limit, so it is far from finished where the double stalls.
    body.resize(kWebImageLimit + 2 * 1024 * 1024, '\0');
    fakes::FileRoute route(std::move(body));
    // A chunked answer carries no length, so the limit has to be kept by counting while the body
    // is read.
    route.chunked = true;
    route.stall_after = kWebImageLimit + 1;
    fake->serve_file("/undeclared", std::move(route));
    EXPECT_EQ(fetch(url("/undeclared"), std::chrono::seconds(20)), kWebTooBigError);
}

TEST_F(WebImageFetchTest, AServerThatNeverAnswersEndsAtTheTimeOut) {
    fakes::SilentListener silent;
    const std::string failed =
        fetch("http://127.0.0.1:" + std::to_string(silent.port()) + "/p.png", std::chrono::milliseconds(500));
    EXPECT_TRUE(failed.starts_with("web:net:")) << failed;
    EXPECT_EQ(failed, "web:net:net:timeout");  // the library's own text stays out
    // Nothing listens on this port, so the connection itself fails; the error shares the
    // `web:net:` prefix with the time-out.
    const std::string refused = fetch("http://127.0.0.1:" + std::to_string(fakes::closed_port()) + "/p.png");
    EXPECT_TRUE(refused.starts_with("web:net:")) << refused;
}

}  // namespace
}  // namespace qn::files
