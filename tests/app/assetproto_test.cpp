/*
 * Exercises how local files are served to the page over the app's own scheme, from the small
 * helpers up to full responses. The first tests feed Range headers and origins to the helpers; the
 * rest build a folder tree on disk and send requests for its paths. Such a request is checked
 * against an AssetScope, which covers the storage root and files allowed one by one, and is
 * answered with a stretch of an open file or with text in memory. The fixture gives the scope its
 * root before the requests run.
 */
#include "app/desktop/assetproto.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "app/desktop/asset_range.h"
#include "base/file_read.h"
#include "base/percent.h"

namespace qn::app {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- ranges

TEST(AssetRange, ResolvesAgainstTheFileLength) {
    using V = RangeVerdict;
    // Both ends of a ByteRange are inclusive, so the last byte of a 10-byte file is 9.
    struct Case {
        const char* header;
        std::uint64_t size;
        V verdict;
        std::vector<ByteRange> ranges;
    };
    // The verdict is partial as soon as one member can be met, unsatisfiable when the header is
    // well formed but no member fits the file, and whole when the header is malformed; one bad
    // member, as in 1-2,x, spoils the entire header. A suffix counts from the end: -3 of 10 bytes
    // starts at 10 - 3 = 7 and gives 7 to 9. A number too long for 64 bits counts as lying past
    // the end, not as malformed.
    const Case cases[] = {
        {"bytes=0-3", 10, V::partial, {{0, 3}}},
        {"bytes=2-2", 10, V::partial, {{2, 2}}},
        {"bytes=4-", 10, V::partial, {{4, 9}}},
        {"bytes=-3", 10, V::partial, {{7, 9}}},
        {"bytes=-30", 10, V::partial, {{0, 9}}},        // suffix longer than the file
        {"bytes=5-500", 10, V::partial, {{5, 9}}},      // end past the file is cut
        {" BYTES = 1-2 , 4-5 ", 10, V::partial, {{1, 2}, {4, 5}}},
        {"bytes=0-0,,-1", 10, V::partial, {{0, 0}, {9, 9}}},  // empty list members are skipped
        {"bytes=20-30,0-1", 10, V::partial, {{0, 1}}},  // unsatisfiable member dropped
        {"bytes=99999999999999999999999-", 10, V::unsatisfiable, {}},
        {"bytes=10-", 10, V::unsatisfiable, {}},
        {"bytes=-0", 10, V::unsatisfiable, {}},
        {"bytes=0-", 0, V::unsatisfiable, {}},
        {"bytes=5-2", 10, V::whole, {}},  // malformed headers are ignored
        {"bytes=", 10, V::whole, {}},
        {"bytes=,", 10, V::whole, {}},
        {"bytes=-", 10, V::whole, {}},
        {"bytes=a-b", 10, V::whole, {}},
        {"bytes=1-2,x", 10, V::whole, {}},
        {"bytes 0-1", 10, V::whole, {}},
        {"items=0-1", 10, V::whole, {}},
        {"bytes=+1-2", 10, V::whole, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        RangeAnswer got = resolve_ranges(c.header, c.size);
        EXPECT_EQ(got.verdict, c.verdict);
        EXPECT_EQ(got.ranges, c.ranges);
    }
}

// The cut keeps the start and moves the end, for closed and suffix ranges as well as open ones.
// With a chunk of 16, -50 of 100 bytes starts at 50 and ends at 50 + 16 - 1 = 65, while 90- has
// only 10 bytes left and stays 90 to 99.
TEST(AssetRange, EveryRangeIsCutToTheChunk) {
    const std::uint64_t size = 100;
    EXPECT_EQ(resolve_ranges("bytes=10-", size, 16).ranges, (std::vector<ByteRange>{{10, 25}}));
    EXPECT_EQ(resolve_ranges("bytes=0-99", size, 16).ranges, (std::vector<ByteRange>{{0, 15}}));
    EXPECT_EQ(resolve_ranges("bytes=-50", size, 16).ranges, (std::vector<ByteRange>{{50, 65}}));
    EXPECT_EQ(resolve_ranges("bytes=90-", size, 16).ranges, (std::vector<ByteRange>{{90, 99}}));
}

// ---------------------------------------------------------------- origins

TEST(AssetOrigin, EchoesOnlyKnownOrigins) {
    const AssetOrigins origins{{"qn://localhost", "https://qn.localhost"}, "http://localhost:1420"};
    struct Case {
        std::optional<std::string> origin;
        const char* header_name;
        const char* expected;
    };
    // An origin has to match a known one exactly: another port or a trailing slash already falls
    // back to the first interface origin. The answer is thus never the unknown origin itself. The
    // header's name, unlike its value, is matched in any case.
    const Case cases[] = {
        {std::nullopt, "Origin", "qn://localhost"},
        {"qn://localhost", "Origin", "qn://localhost"},
        {"https://qn.localhost", "origin", "https://qn.localhost"},
        {"http://localhost:1420", "Origin", "http://localhost:1420"},
        {"http://localhost:1421", "Origin", "qn://localhost"},
        {"http://localhost:1420/", "Origin", "qn://localhost"},
        {"https://example.com", "Origin", "qn://localhost"},
        {"qn://localhost\xc3\xa9", "Origin", "qn://localhost"},  // unreadable: as if absent
        {"", "Origin", "qn://localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin.value_or("<none>"));
        platform::Headers headers;
        // Left out altogether for nullopt, so that an absent header and an empty one are tested as
        // two different cases.
        if (c.origin) headers[c.header_name] = *c.origin;
        EXPECT_EQ(allowed_asset_origin(origins, headers), c.expected);
    }
}

TEST(AssetOrigin, WithoutADevelopmentServerOnlyTheInterfaceCounts) {
    const AssetOrigins origins{{"qn://localhost"}, std::nullopt};
    EXPECT_EQ(allowed_asset_origin(origins, {{"Origin", "http://localhost:1420"}}), "qn://localhost");
}

// Scheme, host and port are kept and everything from the first slash after them is dropped, so the
// result can be compared with an Origin header. Without a scheme or without a host there is no
// origin.
TEST(AssetOrigin, OriginOfUrl) {
    EXPECT_EQ(origin_of_url("http://localhost:1420/"), "http://localhost:1420");
    EXPECT_EQ(origin_of_url("http://localhost:1420///"), "http://localhost:1420");
    EXPECT_EQ(origin_of_url("https://a.b/c?d#e"), "https://a.b");
    EXPECT_EQ(origin_of_url("http://h"), "http://h");
    EXPECT_EQ(origin_of_url(""), std::nullopt);
    EXPECT_EQ(origin_of_url("localhost:1420"), std::nullopt);
    EXPECT_EQ(origin_of_url("http:///x"), std::nullopt);
}

// ---------------------------------------------------------------- serving

constexpr const char* allow = "qn://localhost";
// Each byte is the digit of its own offset, so a body shows at once which part was read.
const std::string digits = "0123456789";

// Builds a root that is in scope and a folder beside it that is not, with links crossing the
// border both ways: leak.txt and leak-dir lead out, into-root.txt leads in. Tests add their own
// files and links on top. Everything lies under base, so removing base clears it all, and
// remove_all deletes links without following them.
class AssetServing : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() /
               ("qn-asset-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The name is made of the process id and the test name, and ids come round again; a
        // leftover tree would make create_symlink throw.
        fs::remove_all(base);
        root = base / "root";
        outside = base / "outside";
        fs::create_directories(root / "sub");
        fs::create_directories(outside);
        write(root / "digits.txt", digits);
        write(root / "clip.WEBM", "webm");
        write(root / "имя файла #1.txt", "cyrillic");
        write(outside / "secret.txt", "secret");
        write(outside / "single.bin", "single");
        write(outside / "sibling.bin", "sibling");
        fs::create_symlink(outside / "secret.txt", root / "leak.txt");
        fs::create_symlink(root / "digits.txt", outside / "into-root.txt");
        fs::create_symlink(outside, root / "leak-dir");
        // The callback reads the member when it is called, so it gives whatever root holds at that
        // moment.
        scope.set_storage_root([this] { return std::optional<fs::path>(root); });
    }
    void TearDown() override { fs::remove_all(base); }

    static void write(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }

    // The host hands over the decoded path with its leading "/"; the page's
    // URL encodes the whole absolute path, so the decoded form starts "//".
    platform::SchemeResponse get(const std::string& path, platform::Headers headers = {},
                                 const std::string& method = "GET") {
        platform::SchemeRequest request;
        request.method = method;
        request.path = "/" + path;
        request.headers = std::move(headers);
        return serve_asset(scope, request, allow);
    }

    // The body as the host would send it.
    static std::string body_of(const platform::SchemeResponse& response) {
        // A response carries either text in memory or an open file with an offset and a length.
        // The file is read at its offset, and a single read has to return the full length, which
        // suits the small files here.
        if (!response.body_file) return response.body;
        std::string out(response.body_file->length, '\0');
        auto* into = reinterpret_cast<std::uint8_t*>(out.data());
        auto got = base::file_read::read_some_at(*response.body_file->fd, std::span(into, out.size()),
                                                 response.body_file->offset);
        EXPECT_TRUE(got && *got == out.size());
        return out;
    }

    fs::path base;
    fs::path root;
    fs::path outside;
    AssetScope scope;
};

// Links inside the root that lead out of it, reached through folders that do
// not exist and "..": the path is walked the way the system walks it, so
// nothing outside is ever served, and links that stay inside keep working.
TEST_F(AssetServing, LinksOutOfTheRootStayClosedWhateverTheWay) {
    fs::create_symlink(outside / "secret.txt", root / "file-link");
    fs::create_symlink(root / "digits.txt", root / "inner-link");
    fs::create_symlink(root / "sub", root / "inner-dir");
    const std::string r = root.string();
    struct Case {
        std::string path;
        int status;
    };
    // A walk that meets a folder that does not exist ends there with 404, even if a later .. would
    // cancel it out. A walk that succeeds but ends outside the root gives 403. For
    // inner-dir/../digits.txt the link leads to root/sub, .. climbs back to root, and the file is
    // served.
    const Case cases[] = {
        {r + "/nope/../leak-dir/secret.txt", 404},
        {r + "/n1/n2/../../leak-dir/secret.txt", 404},
        {r + "/nope/../file-link", 404},
        {r + "/n1/n2/../../file-link", 404},
        {r + "/sub/../leak-dir/secret.txt", 403},
        {r + "/sub/./../file-link", 403},
        {r + "/leak-dir/../outside/secret.txt", 403},
        {r + "/inner-dir/../leak-dir/secret.txt", 403},
        {r + "//leak-dir//secret.txt", 403},
        {r + "/inner-link", 200},
        {r + "/sub/../inner-link", 200},
        {r + "/inner-dir/../digits.txt", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto response = get(c.path);
        EXPECT_EQ(response.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(body_of(response), digits);
        }
    }
    // Encoded as the page writes them, decoded as the host hands them over.
    for (const std::string encoded : {"%2Fnope%2F..%2Fleak-dir%2Fsecret.txt", "/nope/%2E%2E/file-link",
                                      "/n1/n2/%2e%2e/..%2Fleak-dir/secret.txt", "/sub/%2E%2E/leak-dir/secret.txt"}) {
        SCOPED_TRACE(encoded);
        const int status = get(base::percent_decode(r + encoded)).status;
        // Either refusal will do here: which one comes depends on whether the way leads through a
        // folder that exists.
        EXPECT_TRUE(status == 403 || status == 404) << status;
    }
}

// A FIFO would block the reading thread until a writer comes: it is turned
// away at once, as is everything else that is not a regular file.
TEST_F(AssetServing, OnlyRegularFilesAreServed) {
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", root / "zero");
    // The pipe itself lies inside the root, so this 403 is due to its type and not to the scope.
    EXPECT_EQ(get((root / "pipe").string()).status, 403);
    EXPECT_EQ(get((root / "zero").string()).status, 403);
    ASSERT_FALSE(allow_asset_path({(root / "pipe").string()}, scope));
}

TEST_F(AssetServing, ScopeDecidesEveryPath) {
    ASSERT_TRUE(allow_asset_path({(outside / "single.bin").string()}, scope));
    struct Case {
        std::string path;
        int status;
    };
    // Inside the scope a missing file is 404; outside it the answer is 403 whether or not the file
    // exists. Allowing single.bin opens that file alone, so its neighbour sibling.bin stays
    // closed. In the last case the explicit length 4 keeps the zero byte in the string; from the
    // bare literal the text would end before it.
    const Case cases[] = {
        {(root / "digits.txt").string(), 200},
        {(root / "имя файла #1.txt").string(), 200},
        {(root / "sub/../digits.txt").string(), 200},
        {(outside / "into-root.txt").string(), 200},  // a link into the scope names an allowed file
        {(outside / "single.bin").string(), 200},
        {(root / "missing.txt").string(), 404},
        {(root / "sub").string(), 403},  // regular files only
        {root.string(), 403},
        {(outside / "secret.txt").string(), 403},
        {(outside / "sibling.bin").string(), 403},
        {(outside / "missing.txt").string(), 403},  // no hint whether it exists
        {(root / "../outside/secret.txt").string(), 403},
        {(root / "sub/../../outside/secret.txt").string(), 403},
        {(root / "missing/../../outside/secret.txt").string(), 403},
        {(root / "leak.txt").string(), 403},
        {(root / "leak-dir/secret.txt").string(), 403},
        // ".." after a link climbs from the link's target, not lexically
        {(root / "leak-dir/../digits.txt").string(), 403},  // that is base/digits.txt
        {(root / "leak-dir/../root/digits.txt").string(), 200},
        {root.string() + "-twin/digits.txt", 403},  // a sibling sharing the root's name as a prefix
        {"", 404},
        {std::string("/x\0y", 4), 404},
    };
    // The twin folder holds a real file, so a scope check that compared paths as plain text by
    // prefix would serve it. It is created under base and goes away with it.
    fs::create_directories(root.string() + "-twin");
    write(root.string() + "-twin/digits.txt", digits);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto response = get(c.path);
        EXPECT_EQ(response.status, c.status);
        // Refusals carry the origin header too, not only the served files.
        EXPECT_EQ(response.headers["Access-Control-Allow-Origin"], allow);
        EXPECT_EQ(response.body_file.has_value(), c.status == 200);
    }
}

TEST_F(AssetServing, WholeFileIsStreamedWithItsType) {
    auto response = get((root / "digits.txt").string());
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/plain");
    ASSERT_TRUE(response.body_file);
    // The descriptor's own path is compared with the canonical one, as the temporary folder may
    // itself be reached through a link.
    EXPECT_EQ(base::file_read::opened_path(*response.body_file->fd), fs::canonical(root / "digits.txt"));
    EXPECT_EQ(response.body_file->offset, 0U);
    EXPECT_EQ(response.body_file->length, digits.size());
    EXPECT_EQ(body_of(response), digits);
    EXPECT_EQ(response.headers["Accept-Ranges"], "bytes");
    EXPECT_TRUE(response.body.empty());

    // The extension is matched in any case, and a name without one gets the general binary type.
    EXPECT_EQ(get((root / "clip.WEBM").string()).content_type, "video/webm");
    write(root / "noext", "x");
    EXPECT_EQ(get((root / "noext").string()).content_type, "application/octet-stream");
}

TEST_F(AssetServing, PathWithoutItsOwnLeadingSlashCountsFromTheRoot) {
    // get() puts one slash in front, so after substr(1) the request path starts with a single
    // slash instead of two and still names the same file.
    EXPECT_EQ(get((root / "digits.txt").string().substr(1)).status, 200);
}

TEST_F(AssetServing, RangesAnswerOnlyThePartAsked) {
    struct Case {
        const char* range;
        int status;
        const char* content_range;
        std::string body;
    };
    // A range that cannot be met gives 416 with the file's length after the star, so the caller
    // learns the size. A malformed range or an unknown unit is ignored and the whole file comes
    // with 200 and no Content-Range.
    const Case cases[] = {
        {"bytes=0-3", 206, "bytes 0-3/10", "0123"},
        {"bytes=-4", 206, "bytes 6-9/10", "6789"},
        {"bytes=5-", 206, "bytes 5-9/10", "56789"},
        {"bytes=8-100", 206, "bytes 8-9/10", "89"},
        {"bytes=10-", 416, "bytes */10", ""},
        {"bytes=-0", 416, "bytes */10", ""},
        {"bytes=5-2", 200, "", ""},
        {"lines=1-2", 200, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        auto response = get((root / "digits.txt").string(), {{"Range", c.range}});
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.headers["Content-Range"], c.content_range);
        // The 200 rows leave body blank because the content of a whole answer is not compared
        // here.
        if (c.status != 200) {
            EXPECT_EQ(body_of(response), c.body);
        }
        EXPECT_EQ(response.headers["Access-Control-Allow-Origin"], allow);
        if (c.status == 206) {
            EXPECT_EQ(response.content_type, "text/plain");
        }
    }
}

TEST_F(AssetServing, SeveralRangesComeAsMultipart) {
    auto response = get((root / "digits.txt").string(), {{"range", "bytes=0-1, 7-"}});
    ASSERT_EQ(response.status, 206);
    const std::string prefix = "multipart/byteranges; boundary=";
    ASSERT_TRUE(response.content_type.starts_with(prefix)) << response.content_type;
    // The boundary is taken from the answer instead of being written out, so the test does not
    // depend on its value.
    const std::string boundary = response.content_type.substr(prefix.size());
    ASSERT_FALSE(boundary.empty());
    // With several parts the range stands in the head of each part; one for the whole answer would
    // have no single value to give.
    EXPECT_EQ(response.headers.count("Content-Range"), 0U);
    const std::string expected = "--" + boundary +
                                 "\r\nContent-Type: text/plain\r\nContent-Range: bytes 0-1/10\r\n\r\n01\r\n"
                                 "--" + boundary +
                                 "\r\nContent-Type: text/plain\r\nContent-Range: bytes 7-9/10\r\n\r\n789\r\n"
                                 "--" + boundary + "--\r\n";
    EXPECT_EQ(response.body, expected);
}

TEST_F(AssetServing, LargeFileIsNeverReadWhole) {
    const fs::path big = root / "big.mp4";
    { std::ofstream out(big, std::ios::binary); }
    const std::uint64_t size = 3 * open_range_chunk + 5;
    // Gives the file its size without writing the bytes from here. The 5 extra bytes keep the
    // length from being a multiple of the chunk.
    fs::resize_file(big, size);

    // An open range is answered with its first chunk only; the total in Content-Range tells the
    // player how much is left to ask for.
    auto open = get(big.string(), {{"Range", "bytes=0-"}});
    ASSERT_EQ(open.status, 206);
    EXPECT_EQ(open.headers["Content-Range"], fmt::format("bytes 0-{}/{}", open_range_chunk - 1, size));
    ASSERT_TRUE(open.body_file);
    EXPECT_EQ(open.body_file->offset, 0U);
    EXPECT_EQ(open.body_file->length, open_range_chunk);
    EXPECT_TRUE(open.body.empty());
    EXPECT_EQ(open.content_type, "video/mp4");

    auto tail = get(big.string(), {{"Range", fmt::format("bytes={}-", size - 3)}});
    EXPECT_EQ(tail.headers["Content-Range"], fmt::format("bytes {}-{}/{}", size - 3, size - 1, size));
    ASSERT_TRUE(tail.body_file);
    EXPECT_EQ(tail.body_file->offset, size - 3);
    EXPECT_EQ(tail.body_file->length, 3U);

    // Parts that would not fit one chunk in memory: the whole file, streamed.
    auto many = get(big.string(), {{"Range", fmt::format("bytes=0-{},{}-", open_range_chunk, 2 * open_range_chunk)}});
    EXPECT_EQ(many.status, 200);
    ASSERT_TRUE(many.body_file);
    EXPECT_EQ(many.body_file->length, size);
    EXPECT_TRUE(many.body.empty());
}

// HEAD keeps the status and headers of the matching GET and drops only the content, so body_of
// cannot be used on it.
TEST_F(AssetServing, HeadAndPreflightCarryNoBody) {
    auto head = get((root / "digits.txt").string(), {{"Range", "bytes=0-1"}}, "HEAD");
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(head.headers["Content-Range"], "bytes 0-1/10");
    EXPECT_TRUE(head.body.empty());
    EXPECT_FALSE(head.body_file);
    auto whole = get((root / "digits.txt").string(), {}, "HEAD");
    EXPECT_EQ(whole.status, 200);
    EXPECT_FALSE(whole.body_file);
    // The path is outside the scope, yet the answer is 204 and not 403: a preflight is answered
    // without judging the path, and the request that follows it is the one refused.
    auto preflight = get((outside / "secret.txt").string(), {}, "OPTIONS");
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.headers["Access-Control-Allow-Headers"], "Range");
    EXPECT_EQ(preflight.headers["Access-Control-Allow-Origin"], allow);
}

TEST_F(AssetServing, UnreadableFileIsForbidden) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    // The file is in scope and exists, so the 403 comes from the failed open. TearDown can still
    // delete it, as that needs rights on the folder and not on the file.
    fs::permissions(root / "digits.txt", fs::perms::none);
    EXPECT_EQ(get((root / "digits.txt").string()).status, 403);
}

TEST_F(AssetServing, StorageRootIsAskedAtEachRequest) {
    std::optional<fs::path> current;
    // Replaces the fixture's callback and captures current by reference, so each assignment below
    // takes effect at the next request without telling the scope. No root and a relative root
    // cover nothing; a trailing slash makes no difference.
    scope.set_storage_root([&current] { return current; });
    EXPECT_EQ(get((root / "digits.txt").string()).status, 403);
    current = root;
    EXPECT_EQ(get((root / "digits.txt").string()).status, 200);
    current = fs::path("relative/root");
    EXPECT_EQ(get((root / "digits.txt").string()).status, 403);
    current = fs::path(root.string() + "/");
    EXPECT_EQ(get((root / "digits.txt").string()).status, 200);
    fs::create_symlink(root, base / "root-link");
    current = base / "root-link";  // a root reached through a link still covers its files
    EXPECT_EQ(get((root / "digits.txt").string()).status, 200);
}

// The other tests hand serve_asset a fixed origin; here the handler works it out from the
// request's own header. The refused path shows that the choice reaches error answers as well.
TEST_F(AssetServing, HandlerPicksTheOriginPerRequest) {
    auto handler = asset_protocol_handler(AssetOrigins{{"qn://localhost"}, "http://localhost:1420"}, scope);
    platform::SchemeRequest request;
    request.method = "GET";
    request.path = "/" + (outside / "secret.txt").string();
    request.headers["Origin"] = "http://localhost:1420";
    auto response = handler(request);
    EXPECT_EQ(response.status, 403);
    EXPECT_EQ(response.headers["Access-Control-Allow-Origin"], "http://localhost:1420");
}

TEST_F(AssetServing, AllowAssetPathAddsExistingFilesOnly) {
    const std::string folder = outside.string();
    const std::string missing = (outside / "nope.txt").string();
    struct Case {
        std::string path;
        std::optional<std::string> error;
    };
    // The error repeats the path as it was given. Allowing the same file twice succeeds both
    // times.
    const Case cases[] = {
        {folder, "файла нет: " + folder},
        {missing, "файла нет: " + missing},
        {"", "файла нет: "},
        {(root / "leak-dir").string(), "файла нет: " + (root / "leak-dir").string()},  // a link to a folder
        {(outside / "single.bin").string(), std::nullopt},
        {(outside / "single.bin").string(), std::nullopt},  // already allowed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = allow_asset_path({c.path}, scope);
        EXPECT_EQ(result.has_value(), !c.error);
        if (!result && c.error) {
            EXPECT_EQ(result.error().message, *c.error);
        }
    }
    // The failed attempt on the folder left nothing behind: a path below it is still out of scope.
    EXPECT_EQ(get(folder + "/nope.txt").status, 403);
    EXPECT_EQ(get(folder + "/sibling.bin").status, 403) << "a file allows no folder";
}

// The link lies in base, outside the root. Once it is allowed, the file is served by its own path
// and through the link, so what counts is the place the path resolves to and not the name it was
// allowed under.
TEST_F(AssetServing, AllowingALinkAllowsItsTarget) {
    fs::create_symlink(outside / "sibling.bin", base / "link.bin");
    ASSERT_TRUE(allow_asset_path({(base / "link.bin").string()}, scope));
    EXPECT_EQ(get((outside / "sibling.bin").string()).status, 200);
    EXPECT_EQ(get((base / "link.bin").string()).status, 200);
}

}  // namespace
}  // namespace qn::app
