// One file of an upload sent to a loopback storage target: the exact bytes
// and headers that arrive, the job's progress on whole-percent changes, the
// stall and whole-request limits, and every failure as the transfer error
// the upload job records.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "common/file_bytes.h"
#include "common/temp_folder.h"
#include "fakes/fake_service.h"
#include "fb/xfer/upload.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/net_fixture.h"
#include "net/netlog.h"

namespace qn::fb {
namespace {

using namespace std::chrono_literals;
using base::json::Value;

using qn::testing::random_bytes;

// What the storage target of a test answers, and the progress seen.
class UploadTest : public qn::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // The network log outlives a single test, and the tests compare it as a whole, so lines
        // left by an earlier one would fail them.
        net::netlog_clear();
        storage = std::make_unique<fakes::FakeService>(fakes::FakeService::Options{.tls = false, .names = {"localhost"}, .folder = {}});
    }
    void TearDown() override {
        // The shared clients may still hold connections to the storage, so they are dropped before
        // the server goes away.
        net::drop_shared_clients();
        storage.reset();
        TempFolderTest::TearDown();
    }

    UpSrc local_file(const std::string& name, const std::string& bytes) {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        // Only path, name and size are filled in. The size is what the transfer later compares
        // with the disk, so a test can fake a changed file by altering it alone.
        UpSrc src;
        src.path = path.string();
        src.name = name;
        src.size = bytes.size();
        return src;
    }
    // The default id 77 is the number that appears in the expected log lines.
    UpFile target_at(const std::string& url, std::int64_t file_id = 77) {
        UpFile up;
        up.file_id = file_id;
        up.url = url;
        return up;
    }
    void accept(const std::string& path, int status = 200) {
        // The status is captured by value because the handler runs long after this call has
        // returned. The path is a pattern, so "/b/.*" serves several files.
        storage->handle("PUT", path, [status](const httplib::Request&, httplib::Response& res) { res.status = status; });
    }
    // total is the byte count of the whole job and base the bytes of the files before this one;
    // progress is counted as base plus what this file has sent, out of total.
    UpTransfer job(std::uint64_t total, std::uint64_t base = 0, XferLimits limits = {}) {
        UpTransfer t;
        t.job = "job-1";
        t.session = "s-9";
        t.total = total;
        t.base = base;
        t.limits = limits;
        t.local_service = true;  // the targets here are on loopback
        t.emit = [this](std::string_view kind, Value payload) {
            // Events may come from another thread than the test's. The tests read the list without
            // the lock, but only after the transfer has returned.
            std::lock_guard lock(mutex);
            EXPECT_EQ(kind, "progress");
            events.push_back(std::move(payload));
        };
        return t;
    }
    // These are the lines of the network log, not the journal of queued jobs that the upload
    // engine keeps.
    static std::vector<std::string> journal() { return net::testing::netlog_texts(); }

    std::unique_ptr<fakes::FakeService> storage;
    std::mutex mutex;
    std::vector<Value> events;
};

TEST_F(UploadTest, TenMebibytesArriveWholeWithWholePercentProgressAndTheTargetsHeaders) {
    const std::string bytes = random_bytes(10u << 20, 7);
    const UpSrc file = local_file("cut.mp4", bytes);
    accept("/bucket/cut.mp4");
    UpFile target = target_at(storage->base_url() + "/bucket/cut.mp4?X-Sig=cap-secret-42&exp=9");
    target.headers = {{"Content-Type", "video/mp4"}, {"x-meta-n", "5"}, {"Host", "storage.example"}};

    // A watcher that looks every millisecond sees most pieces go; each whole percent is still sent once.
    ASSERT_TRUE(upload_one_file(job(bytes.size(), 0, XferLimits{.tick = 1ms, .stall = 45s, .whole = 60s}), file, target)
                    .has_value());

    const auto got = storage->received("/bucket/cut.mp4");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "PUT");
    // The query carries the signature of the address, so it must arrive exactly as given, neither
    // reordered nor escaped again.
    EXPECT_EQ(got[0].query, "X-Sig=cap-secret-42&exp=9");
    EXPECT_TRUE(got[0].body == bytes) << "the bytes received differ from the file";
    // The length is announced up front from the file's size, although the body is streamed.
    EXPECT_EQ(got[0].headers.at("content-length"), std::to_string(bytes.size()));
    EXPECT_EQ(got[0].headers.at("content-type"), "video/mp4");
    EXPECT_EQ(got[0].headers.at("x-meta-n"), "5");
    EXPECT_EQ(got[0].headers.at("host"), "storage.example");  // the target's, in place of the client's
    // With this header a client may hold the body back until the server tells it to go on.
    EXPECT_FALSE(got[0].headers.contains("expect"));

    ASSERT_GE(events.size(), 2u);
    // The first event goes out before any byte is counted, so a listener learns the total at once.
    EXPECT_EQ(events.front(), (Value{{"job", "job-1"}, {"dir", "up"}, {"session", "s-9"}, {"pct", 0}, {"got", 0},
                                     {"total", bytes.size()}}));
    EXPECT_EQ(events.back()["pct"], 100);
    EXPECT_EQ(events.back()["got"], bytes.size());
    for (std::size_t i = 1; i < events.size(); ++i) {
        // Strictly greater, so a percentage that is sent twice fails as well as one that falls.
        EXPECT_GT(events[i]["pct"].get<int>(), events[i - 1]["pct"].get<int>()) << "event " << i;
        const auto at = events[i]["got"].get<std::uint64_t>();
        // Counted as whole pieces are taken from the file.
        EXPECT_TRUE(at % kUploadPiece == 0 || at == bytes.size()) << at;
    }

    // One line with the file id and the byte count, 10 x 1048576 = 10485760; neither the address
    // nor its signature is in it.
    EXPECT_EQ(journal(), std::vector<std::string>{"фидбэк: файл 77 загружен, 10485760 байт"});
}

TEST_F(UploadTest, ProgressCountsTheFilesBeforeAndAnEmptyFileGoesWithLengthZero) {
    accept("/b/.*");
    // The second file of a 100 + 300 byte job starts at a quarter.
    const UpSrc second = local_file("b.png", random_bytes(300, 2));
    // 100 of 400 bytes were sent by the file before, so this one starts at 25 percent and ends at
    // (100 + 300) / 400 = 100.
    ASSERT_TRUE(upload_one_file(job(400, 100), second, target_at(storage->base_url() + "/b/2")).has_value());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["pct"], 25);
    EXPECT_EQ(events[0]["got"], 100);
    EXPECT_EQ(events[1]["pct"], 100);
    EXPECT_EQ(events[1]["got"], 400);

    // A job of empty files is complete from the start: one event only.
    events.clear();
    const UpSrc empty = local_file("e.txt", "");
    // With a total of zero there is nothing to divide by, and the job counts as 100 percent. Start
    // and end then have the same percentage, so the second report sends nothing.
    ASSERT_TRUE(upload_one_file(job(0), empty, target_at(storage->base_url() + "/b/e")).has_value());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["pct"], 100);
    const auto got = storage->received("/b/e");
    ASSERT_EQ(got.size(), 1u);
    // An empty file is still a real request with a stated length of zero; skipping it would leave
    // its target without an upload.
    EXPECT_EQ(got[0].headers.at("content-length"), "0");
    EXPECT_EQ(got[0].body, "");
}

TEST_F(UploadTest, EachFailureIsTheErrorTheJobRecords) {
    accept("/deny", 403);
    accept("/busy", 503);
    // This path accepts uploads, so a followed redirect would succeed and show up in the received
    // requests.
    accept("/elsewhere");
    storage->handle("PUT", "/moved", [](const httplib::Request&, httplib::Response& res) {
        // A 307 asks the client to repeat the same method and body, so a client that follows
        // redirects would send the file again.
        res.status = 307;
        res.set_header("Location", "/elsewhere");
    });
    const UpSrc file = local_file("a.bin", random_bytes(1000, 3));
    UpSrc shortened = file;
    shortened.size += 1;  // queued at one byte more than the disk now holds
    UpSrc gone = file;
    gone.path = (dir_ / "missing.bin").string();
    // Nothing listens on this port, so the connection fails before any of the file is read, hence
    // "0 из 1000" in the log line.
    const std::string refused = "http://127.0.0.1:" + std::to_string(fakes::closed_port()) + "/x?sig=s";

    struct Case {
        // For the local errors only the kind and the code are compared, which is why the table
        // leaves their text empty.
        const char* what;
        UpSrc file;
        std::string url;
        XferError error;
        std::string code;
        std::string line;  // "" for none
    };
    const std::vector<Case> cases = {
        {"403", file, storage->base_url() + "/deny?sig=s", XferError::http(403), "http:403",
         "фидбэк: загрузка файла 77 — хранилище ответило HTTP 403"},
        {"5xx", file, storage->base_url() + "/busy?sig=s", XferError::http(503), "http:503",
         "фидбэк: загрузка файла 77 — хранилище ответило HTTP 503"},
        {"redirect", file, storage->base_url() + "/moved?sig=s", XferError::http(307), "http:307",
         "фидбэк: загрузка файла 77 — хранилище ответило HTTP 307"},
        {"refused port", file, refused, XferError::net("net:connect"), "net:connect",
         "фидбэк: загрузка файла 77 оборвалась на 0 из 1000 байт: net:connect"},
        {"size changed", shortened, storage->base_url() + "/deny", XferError::local(""), "local:changed", ""},
        {"file gone", gone, storage->base_url() + "/deny", XferError::local(""), "local:changed", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case compares the log and the requests exactly, so the traces of the one before
        // must go first.
        net::netlog_clear();
        storage->clear_received();
        events.clear();
        auto sent = upload_one_file(job(c.file.size), c.file, target_at(c.url));
        ASSERT_FALSE(sent.has_value());
        EXPECT_EQ(sent.error().kind, c.error.kind);
        EXPECT_EQ(sent.error().status, c.error.status);
        if (c.error.kind == XferError::Kind::net) {
            EXPECT_EQ(sent.error().text, c.error.text);
        }
        EXPECT_EQ(xfer_error_code(sent.error()), c.code);
        EXPECT_EQ(journal(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        EXPECT_TRUE(storage->received("/elsewhere").empty()) << "a target's redirect is not followed";
        if (c.error.kind == XferError::Kind::local) {
            // The address would have answered 403. The local error together with no request shows
            // that the file is checked first.
            EXPECT_TRUE(storage->received().empty()) << "a changed file must not be sent";
            EXPECT_TRUE(events.empty());
        }
    }
    // The text of a disk error does not become part of the code, so the job records the same value
    // whatever the cause.
    EXPECT_EQ(xfer_error_code(XferError::disk("no room")), "disk:io");
}

TEST_F(UploadTest, ATargetThatTakesNothingMoreStallsAndTheWholeLimitEndsAnyRequest) {
    const fakes::SilentListener silent;  // takes the connection, never answers
    // 5000 bytes fit in one piece, so the whole file counts as taken before the wait begins. That
    // is why both log lines say 5000 of 5000 although no answer ever came.
    const UpSrc file = local_file("a.bin", random_bytes(5000, 4));
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port()) + "/s?sig=cap-secret";

    // Each time the other limit is ten minutes: the journal names the one that ended the request.
    auto stalled = upload_one_file(job(file.size, 0, XferLimits{.tick = 50ms, .stall = 400ms, .whole = 10min}), file,
                                   target_at(url));
    ASSERT_FALSE(stalled.has_value());
    // Both limits give the same error, so the job treats them alike; only the log tells a stall
    // from the whole-request limit.
    EXPECT_EQ(stalled.error(), XferError::net("net:timeout"));
    EXPECT_EQ(journal(), std::vector<std::string>{
                             "фидбэк: загрузка файла 77 — 0.4 с без продвижения на 5000 из 5000 байт, обрыв"});

    // Bytes that keep moving do not help past the whole-request limit.
    net::netlog_clear();
    auto cut = upload_one_file(job(file.size, 0, XferLimits{.tick = 50ms, .stall = 10min, .whole = 500ms}), file,
                               target_at(url));
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error(), XferError::net("net:timeout"));
    EXPECT_EQ(journal(),
              std::vector<std::string>{"фидбэк: загрузка файла 77 оборвалась на 5000 из 5000 байт: net:timeout"});
}

TEST_F(UploadTest, TargetsOutsideThePublicInternetAreRefusedBeforeAnyByte) {
    // Stands in for the name lookup, so the test needs no network. The second name has a public
    // and a private address: one private address is enough to refuse it, since a connection could
    // pick either.
    const auto public_only = [](const std::string& host) -> base::Result<std::vector<std::string>> {
        if (host == "st.example") return std::vector<std::string>{"93.184.216.34"};
        if (host == "mixed.example") return std::vector<std::string>{"93.184.216.34", "10.1.2.3"};
        return base::fail("no such host");
    };
    struct Case {
        std::string url;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"https://st.example/o/1?sig=cap", true},
        {"https://st.example/o/1?next=http://10.0.0.1/", true},  // only the authority counts
        {"https://unknown.example/o", true},                    // left to the request: "net:dns"
        {"https://172.32.0.1/o", true},
        {"https://[2001:db8::1]:8443/o", true},
        {"http://st.example/o?sig=cap", false},
        {"HTTP://st.example/o", false},
        {"https://10.0.0.1/o?sig=cap", false},
        {"https://user:pw@192.168.1.2/o", false},
        {"https://172.31.255.255/o", false},
        {"https://169.254.169.254/latest", false},
        {"https://100.64.0.1/o", false},
        {"https://127.0.0.1:9/o", false},
        {"https://localhost/o", false},
        {"https://up.localhost/o", false},
        {"https://[::1]/o", false},
        {"https://[fe80::1]/o", false},
        {"https://[fd00::5]/o", false},
        {"https://[::ffff:10.0.0.1]/o", false},
        {"https://mixed.example/o", false},
        {"https:///o", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        net::netlog_clear();
        auto checked = check_upload_target(c.url, false, public_only);
        EXPECT_EQ(checked.has_value(), c.allowed);
        if (!checked) {
            EXPECT_EQ(xfer_error_code(checked.error()), "upload_target");
            ASSERT_EQ(journal().size(), 1u);
            // The error's text is the refused host alone, and the log line repeats it.
            EXPECT_TRUE(journal()[0].starts_with("фидбэк: адрес хранилища " + checked.error().text + " отклонён"));
            // The query of an upload address grants access to the storage, so it must stay out of
            // the log; the path is kept out too.
            EXPECT_EQ(journal()[0].find("sig"), std::string::npos);
            EXPECT_EQ(journal()[0].find("/o"), std::string::npos);
        }
        // A service of its own on loopback (the test double) may point anywhere.
        EXPECT_TRUE(check_upload_target(c.url, true, public_only).has_value());
    }

    // The transfer checks before it sends.
    accept("/never");
    UpTransfer outside = job(10);
    // job() turns this on for the loopback storage; switched off, the same address has to be
    // refused.
    outside.local_service = false;
    auto sent = upload_one_file(outside, local_file("a.bin", "0123456789"), target_at(storage->base_url() + "/never"));
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), XferError::target("127.0.0.1"));
    // The path would have accepted the file, so an empty list shows that the refusal came before
    // the request.
    EXPECT_TRUE(storage->received().empty());
}

TEST_F(UploadTest, AStopEndsTheTransferAndABodyReadErrorFailsTheRequestWithItsText) {
    const fakes::SilentListener silent;
    const UpSrc file = local_file("a.bin", random_bytes(5000, 6));
    // Declared before the thread that uses it: the thread is joined when it is destroyed, and that
    // happens before the source goes away.
    std::stop_source stop;
    std::jthread stopper([&stop] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    // Both limits lie ten minutes away: only the stop ends the request.
    auto sent = upload_one_file(job(file.size, 0, XferLimits{.tick = 50ms, .stall = 10min, .whole = 10min}), file,
                                target_at("http://127.0.0.1:" + std::to_string(silent.port()) + "/s"), stop.get_token());
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().kind, XferError::Kind::net);
    // A stop is also reported as a network error, but it must stay distinguishable from a limit
    // that ran out.
    EXPECT_NE(sent.error(), XferError::net("net:timeout"));

    // The streamed body of the network client: a reader's failure is the request's error.
    accept("/r");
    net::HttpRequest request;
    request.method = "PUT";
    request.url = storage->base_url() + "/r";
    int calls = 0;
    // Ten bytes are promised, but the reader gives one and then fails, so the request breaks off
    // in the middle of its body.
    request.body_stream = net::HttpRequest::BodyStream{
        10, [&calls](std::span<char> out) -> std::expected<std::size_t, std::string> {
            if (calls++ > 0) return std::unexpected(std::string("read error: Input/output error"));
            out[0] = 'x';
            return 1;
        }};
    net::StreamHandlers handlers;
    auto done = net::perform(request, handlers);
    ASSERT_FALSE(done.has_value());
    // The reader's own words come through unchanged, not replaced by a general message about a
    // broken transfer.
    EXPECT_EQ(done.error().description, "read error: Input/output error");
}

TEST(UploadPieces, TheBodyIsTakenFromTheFileOneWholePieceAtATime) {
    // Two full pieces and a short one of 1234 bytes, so both the step between pieces and the rest
    // at the end are covered.
    const std::string bytes = random_bytes(2 * kUploadPiece + 1234, 5);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    // Writing leaves the position at the end of the file; without this the body would find nothing
    // to read.
    std::rewind(file);
    std::atomic<std::uint64_t> sent{0};
    UploadBody body(file, sent);

    // The client asks in smaller sizes; the count moves only when a new piece is read.
    std::string out;
    std::vector<std::uint64_t> counts;
    // Smaller than a piece, so one piece takes three reads to hand out.
    char buffer[100'000];
    for (;;) {
        auto n = body.read(buffer);
        ASSERT_TRUE(n.has_value());
        // Zero bytes is the sign of the end and not an error.
        if (*n == 0) break;
        out.append(buffer, *n);
        counts.push_back(sent.load());
    }
    EXPECT_TRUE(out == bytes);
    // The count jumps by a whole piece on the first read from it and then stands still for two
    // more. The third read is cut short at the piece's end; if it ran on into the next piece, the
    // third value would already be twice the piece size.
    const std::vector<std::uint64_t> expected = {kUploadPiece,     kUploadPiece,     kUploadPiece,
                                                 2 * kUploadPiece, 2 * kUploadPiece, 2 * kUploadPiece,
                                                 bytes.size()};
    EXPECT_EQ(counts, expected);
    // A client may ask once more after the end, and that has to give zero again and not an error.
    const auto at_end = body.read(buffer);  // stays at its end
    EXPECT_TRUE(at_end.has_value() && *at_end == 0);
}

TEST(UploadProgress, EventsOnlyWhenTheJobsWholePercentChanges) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;  // (pct, got)
    UpProgress progress("j", "s", 1000, 0, [&](std::string_view, Value v) {
        seen.emplace_back(v["pct"].get<std::uint64_t>(), v["got"].get<std::uint64_t>());
    });
    // With a total of 1000, one percent is 10 bytes. The first report sends an event even at 0; 5
    // and 9 are still 0 percent, 10 gives 1, 19 adds nothing and 20 gives 2. Rounding is downward,
    // so 999 is 99 and 100 appears only when the last byte is counted. Repeated values send
    // nothing.
    for (std::uint64_t bytes : {0, 5, 9, 10, 19, 20, 999, 999, 1000, 1000}) progress.report(bytes);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{0, 0}, {1, 10}, {2, 20}, {99, 999},
                                                                            {100, 1000}};
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace qn::fb
