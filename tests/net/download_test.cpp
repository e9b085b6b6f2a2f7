#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include "net/download.h"
#include "net/http_client.h"
#include "net/sha256.h"
#include "net_files.h"
#include "net_fixture.h"

namespace qn::net {
namespace {

using namespace std::chrono_literals;

std::string bytes_of(std::size_t n, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

using testing::read_file;
using testing::write_file;

class DownloadTest : public testing::ServiceTest {
protected:
    HttpRequest get(const std::string& path) {
        HttpRequest r;
        r.url = "https://" + host() + path;
        r.client = client_for_url(r.url);
        return r;
    }

    std::expected<DlDone, DlError> fetch(const std::string& path, DlOptions options = {}) {
        progress.clear();
        return download_resumable(get(path), part, "model.bin", [this](std::uint64_t d, std::uint64_t t) {
            progress.emplace_back(d, t);
        }, options);
    }

    std::optional<std::string> range_sent() {
        auto got = fake->received("/f");
        if (got.empty() || !got.back().headers.contains("range")) return std::nullopt;
        return got.back().headers.at("range");
    }

    testing::TempDir dir;
    std::filesystem::path part = dir / "sub/model.bin.part";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

TEST_F(DownloadTest, ResumesOn206) {
    const std::string file = bytes_of(1500);
    std::filesystem::create_directories(part.parent_path());
    write_file(part, file.substr(0, 1000));
    fake->serve_file("/f", fakes::FileRoute(file));
    auto done = fetch("/f");
    ASSERT_TRUE(done) << dl_error_text(done.error());
    EXPECT_EQ(done->received, 1500u);
    EXPECT_EQ(done->total, 1500u);
    EXPECT_EQ(range_sent(), "bytes=1000-");
    EXPECT_EQ(progress.front(), (std::pair<std::uint64_t, std::uint64_t>(1000, 1500)));
    EXPECT_EQ(read_file(part), file);
    EXPECT_EQ(journal_texts(), std::vector<std::string>{"model.bin: докачка с 1000 байт (206)"});
}

TEST_F(DownloadTest, RestartsWhenTheServerIgnoresTheRange) {
    const std::string file = bytes_of(1200);
    std::filesystem::create_directories(part.parent_path());
    write_file(part, std::string(1000, 'x'));
    fakes::FileRoute route(file);
    route.ignore_range = true;
    fake->serve_file("/f", route);
    auto done = fetch("/f");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->received, 1200u);
    EXPECT_EQ(progress.front(), (std::pair<std::uint64_t, std::uint64_t>(0, 1200)));
    EXPECT_EQ(read_file(part), file);
    EXPECT_EQ(journal_texts(),
              std::vector<std::string>{"model.bin: сервер не продолжает (200) — с нуля, хвост 1000 байт убран"});
}

TEST_F(DownloadTest, EmptyPartSendsNoRangeAndChunkedBodyHasNoTotal) {
    std::filesystem::create_directories(part.parent_path());
    write_file(part, "");
    fakes::FileRoute route(bytes_of(40000));
    route.chunked = true;
    fake->serve_file("/f", route);
    auto done = fetch("/f");
    ASSERT_TRUE(done);
    EXPECT_FALSE(range_sent());
    EXPECT_EQ(done->received, 40000u);
    EXPECT_EQ(done->total, 0u);
    for (const auto& p : progress) EXPECT_EQ(p.second, 0u);
    EXPECT_TRUE(journal_texts().empty());
}

TEST_F(DownloadTest, StatusOutsideSuccessLeavesThePartAlone) {
    std::filesystem::create_directories(part.parent_path());
    write_file(part, "abc");
    fakes::FileRoute route(bytes_of(10));
    route.status_on_range = 416;
    fake->serve_file("/f", route);
    auto done = fetch("/f");
    ASSERT_FALSE(done);
    EXPECT_EQ(dl_error_text(done.error()), "http:416");
    EXPECT_EQ(read_file(part), "abc");
    EXPECT_TRUE(journal_texts().empty());
    EXPECT_EQ(dl_error_text(fetch("/missing").error()), "http:404");
}

TEST_F(DownloadTest, StallEndsTheAttemptAndTheNextOneResumes) {
    const std::string file = bytes_of(100000);
    fakes::FileRoute stalling(file);
    stalling.stall_after = 30000;
    fake->serve_file("/f", stalling);
    DlOptions quick;
    quick.stall_limit = 300ms;
    auto stalled = fetch("/f", quick);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(dl_error_text(stalled.error()), "net:timeout");
    EXPECT_EQ(std::filesystem::file_size(part), 30000u);
    EXPECT_EQ(journal_texts().back(), "model.bin: 1 с без единого байта — обрыв, докачается с 30000");

    auto fresh = std::make_unique<fakes::FakeService>();
    fresh->serve_file("/f", fakes::FileRoute(file));
    drop_shared_clients();
    fake.swap(fresh);
    testing::point_service_at(*fake);
    auto resumed = fetch("/f");
    ASSERT_TRUE(resumed) << dl_error_text(resumed.error());
    EXPECT_EQ(range_sent(), "bytes=30000-");
    EXPECT_EQ(sha256_file(part).value(), sha256_text(file));
    drop_shared_clients();
}

TEST_F(DownloadTest, CutConnectionKeepsTheBytesWritten) {
    const std::string file = bytes_of(200000, 3);
    fakes::FileRoute cutting(file);
    cutting.cut_after = 50000;
    fake->serve_file("/f", cutting);
    auto cut = fetch("/f");
    ASSERT_FALSE(cut);
    EXPECT_NE(dl_error_text(cut.error()), "net:timeout");
    EXPECT_TRUE(journal_texts().back().starts_with("model.bin: поток оборвался на 50000: ")) << journal_texts().back();
    EXPECT_EQ(std::filesystem::file_size(part), 50000u);
}

TEST_F(DownloadTest, CancelledMidwayResumesFromThePartFile) {
    const std::string file = bytes_of(3 << 20, 5);
    fake->serve_file("/f", fakes::FileRoute(file));
    std::stop_source stop;
    DlOptions options;
    options.stop = stop.get_token();
    auto cancelled = download_resumable(get("/f"), part, "model.bin", [&](std::uint64_t done, std::uint64_t) {
        if (done >= (1u << 20)) stop.request_stop();
    }, options);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(dl_error_text(cancelled.error()), "dl:cancelled");
    const auto kept = std::filesystem::file_size(part);
    EXPECT_GE(kept, 1u << 20);
    EXPECT_LT(kept, file.size());

    auto done = fetch("/f");
    ASSERT_TRUE(done);
    EXPECT_EQ(range_sent(), "bytes=" + std::to_string(kept) + "-");
    ASSERT_TRUE(check_download(part, *done, {file.size(), sha256_text(file), "model.bin"}));
}

TEST_F(DownloadTest, UnwritablePartIsAnIoError) {
    fake->serve_file("/f", fakes::FileRoute(bytes_of(10)));
    std::filesystem::create_directories(part);  // a folder where the file should be
    auto done = fetch("/f");
    ASSERT_FALSE(done);
    EXPECT_EQ(dl_error_text(done.error()), "dl:io:Is a directory (os error 21)");
    if (::geteuid() != 0) {
        std::filesystem::remove(part);
        ::chmod(part.parent_path().c_str(), 0500);
        EXPECT_EQ(dl_error_text(fetch("/f").error()), "dl:denied");
        ::chmod(part.parent_path().c_str(), 0700);
    }
}

TEST(CheckDownload, SizeAndDigestRules) {
    testing::TempDir dir;
    const auto part = dir / "a.part";
    const std::string body = "hello world";
    struct Case {
        DlDone done;
        DlExpect expect;
        const char* error;  // nullptr: passes
        bool kept;
    };
    const Case cases[] = {
        {{11, 11}, {11, sha256_text(body), "a.bin"}, nullptr, true},
        {{0, 0}, {}, "dl:empty", false},
        {{11, 20}, {}, "dl:cut", true},
        {{11, 0}, {12, "", "a.bin"}, "dl:size", false},
        {{11, 11}, {0, sha256_text("other"), "a.bin"}, "dl:sum:a.bin", false},
    };
    for (const auto& c : cases) {
        write_file(part, body);
        auto r = check_download(part, c.done, c.expect);
        if (c.error == nullptr) {
            EXPECT_TRUE(r);
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(dl_error_text(r.error()), c.error);
        }
        EXPECT_EQ(std::filesystem::exists(part), c.kept) << (c.error ? c.error : "ok");
    }
}

TEST(DlErrorText, Kinds) {
    EXPECT_EQ(dl_error_text(DlError::of_code("net:dns")), "net:dns");
    EXPECT_EQ(dl_error_text(DlError::of_status(503)), "http:503");
    EXPECT_EQ(dl_error_text(DlError::of_errno(EACCES)), "dl:denied");
    EXPECT_EQ(dl_error_text(DlError::of_errno(ENOSPC)), "dl:io:No space left on device (os error 28)");
}

}  // namespace
}  // namespace qn::net
