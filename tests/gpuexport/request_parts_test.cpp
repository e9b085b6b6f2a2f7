// The headers and bodies of gpu_export_source and gpu_export_frame, and the
// registry's answers around a stand-in export thread.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "gpuexport/render_loop.h"
#include "gpuexport/request_parts.h"
#include "media/encoder/job_progress.h"

namespace qn::gpuexport {
namespace {

using namespace std::chrono_literals;

// The raw body defaults to an engaged empty string, so a test that names only headers still sends
// a body of zero bytes, which reads as an empty byte vector and not as an error.
GpuRequest with(RequestHeaders headers, std::optional<std::string> raw = std::string()) {
    GpuRequest request;
    request.headers = std::move(headers);
    request.raw = std::move(raw);
    return request;
}

// Sets json and leaves raw as GpuRequest makes it, so the body is read from the JSON value. The
// text has to parse, since value() is taken without a check; the bad bodies in the tables are
// valid JSON of the wrong shape.
GpuRequest json_body(RequestHeaders headers, std::string_view json) {
    GpuRequest request;
    request.headers = std::move(headers);
    request.json = base::json::parse(json).value();
    return request;
}

// Folds success and failure into one string, so a single EXPECT_EQ covers both and a mismatch
// prints the message received.
std::string error_of(const base::Result<void>& result) { return result ? std::string("ok") : result.error().message; }

// A registered job whose thread keeps what it takes until told to stop.
struct StandIn {
    GpuExportState state;
    std::shared_ptr<GpuExportStatus> status = std::make_shared<GpuExportStatus>();
    media::CancelFlag cancel;
    // Filled by the thread without a lock, so a test may read it only once drain() has joined the
    // thread.
    std::vector<GpuExportMsg> taken;
    std::atomic<bool> hold{false};  // the thread takes nothing while set
    std::atomic<bool> stop{false};
    std::thread thread;

    // Registers the job under "j" and starts its thread. With end_at_once the thread has already
    // ended when the constructor returns; fail_with counts only together with end_at_once and is
    // the error left in the status.
    explicit StandIn(std::optional<std::string> fail_with = std::nullopt, bool end_at_once = false) {
        auto [sender, receiver] = make_message_channel();
        // The job gets the same status object and a copy of the cancel flag, which is how a test
        // reaches the registered job through the members of StandIn.
        auto entry = std::make_shared<GpuExportJob>(GpuExportJob{sender, {}, {}, "ffv1", {}, {}, {},
                                                                 std::chrono::steady_clock::now(), cancel, status,
                                                                 std::nullopt, std::nullopt, false});
        state.insert("j", entry);
        // The closure owns the receiver, so the receiving end goes away with the thread. Capturing
        // this is sound because the atomic members keep a StandIn from being copied or moved.
        thread = std::thread([this, taker = std::move(receiver), fail_with, end_at_once]() mutable {
            if (end_at_once) {
                if (fail_with) set_export_error(*status, *fail_with);
                return;
            }
            // stop is looked at between messages, so whatever is still queued when it is set stays
            // untaken.
            while (!stop) {
                if (hold) {
                    std::this_thread::sleep_for(5ms);
                    continue;
                }
                std::optional<GpuExportMsg> message;
                // The wait is bounded at 20 ms so that the loop comes back to read stop and hold
                // even when nobody sends.
                if (taker.receive_for(20ms, message) == MessageChannel::Wait::message) taken.push_back(std::move(*message));
            }
        });
        // Joining here makes the ended thread a fact before the first send, not a race with it.
        if (end_at_once) thread.join();
    }
    // A std::thread destroyed while joinable terminates the program. The check is needed because
    // end_at_once or drain() may have joined it already.
    ~StandIn() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    // Stops and joins the thread; it does not empty the channel. A test that wants every message
    // must give the thread time to take them first.
    void drain() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

TEST(HeaderNumbers, DecimalFormsAsATable) {
    struct Case {
        const char* value;
        std::optional<std::uint32_t> u32;
        std::optional<std::int64_t> i64;
    };
    // An empty optional means the value is refused. The rows sit on both sides of each limit:
    // 4294967295 is the last value for u32, 4294967296 passes only as i64, and 9223372036854775808
    // is refused by both instead of wrapping.
    const Case cases[] = {
        {"7", 7, 7},
        {"+007", 7, 7},
        {"0", 0, 0},
        {"-5", std::nullopt, -5},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" 7", std::nullopt, std::nullopt},
        {"7 ", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"4294967295", 4294967295u, 4294967295},
        {"4294967296", std::nullopt, 4294967296},
        {"9223372036854775807", std::nullopt, 9223372036854775807},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"-9223372036854775808", std::nullopt, std::numeric_limits<std::int64_t>::min()},
        {"7\x7f", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // The same text goes under two names, so each row runs both readers and each error can be
        // matched to its own header.
        const RequestHeaders headers{{"x-w", c.value}, {"x-n", c.value}};
        auto u = header_u32(headers, "x-w");
        auto i = header_i64(headers, "x-n");
        EXPECT_EQ(u ? std::optional(*u) : std::nullopt, c.u32) << '"' << c.value << '"';
        EXPECT_EQ(i ? std::optional(*i) : std::nullopt, c.i64) << '"' << c.value << '"';
        if (!u) {
            EXPECT_EQ(u.error().message, "заголовок x-w");
        }
        if (!i) {
            EXPECT_EQ(i.error().message, "заголовок x-n");
        }
    }
    // An absent header gives the same message as a malformed one.
    EXPECT_EQ(header_u32({}, "x-h").error().message, "заголовок x-h");
    // Names carry no letter case.
    EXPECT_EQ(header_u32({{"X-W", "12"}}, "x-w").value(), 12u);
}

TEST(HeaderForm, PixelFormsAsATable) {
    struct Case {
        RequestHeaders headers;
        std::optional<DecodeMode> form;
        const char* error;
    };
    // The first DecodeMode value turns true with yuv420p, the second with range pc, and the third
    // follows x-matrix and is 1 without it. With rgba the other headers do not matter, so the
    // matrix "junk" passes. Letter case is ignored in the name X-Fmt but not in the value YUV420P.
    const Case cases[] = {
        {{}, DecodeMode{}, ""},
        {{{"x-fmt", "rgba"}, {"x-matrix", "junk"}}, DecodeMode{}, ""},
        {{{"x-fmt", "yuv420p"}}, DecodeMode{true, false, 1}, ""},
        {{{"X-Fmt", "yuv420p"}, {"x-matrix", "0"}, {"x-range", "pc"}}, DecodeMode{true, true, 0}, ""},
        {{{"x-fmt", "yuv420p"}, {"x-matrix", "2"}, {"x-range", "tv"}}, DecodeMode{true, false, 2}, ""},
        {{{"x-fmt", "nv12"}}, std::nullopt, "заголовок x-fmt"},
        {{{"x-fmt", "YUV420P"}}, std::nullopt, "заголовок x-fmt"},
        {{{"x-fmt", "yuv420p"}, {"x-matrix", "-1"}}, std::nullopt, "заголовок x-matrix"},
        {{{"x-fmt", "yuv420p"}, {"x-range", "full"}}, std::nullopt, "заголовок x-range"},
    };
    for (const Case& c : cases) {
        auto form = header_form(c.headers);
        // Labels a failing row with its first header value; begin() of an empty map must not be
        // dereferenced, hence the check.
        const std::string shown = c.headers.empty() ? "{}" : c.headers.begin()->second;
        EXPECT_EQ(form ? std::optional(*form) : std::nullopt, c.form) << shown;
        if (!form) {
            EXPECT_EQ(form.error().message, c.error) << shown;
        }
    }
    // A refused form sends nothing, before the job is even looked up.
    EXPECT_EQ(error_of(gpu_export_source(
                  GpuExportState{}, with({{"x-handle", "1"}, {"x-w", "2"}, {"x-h", "2"}, {"x-fmt", "p010"}}))),
              "заголовок x-fmt");
}

TEST(HeaderLists, MalformedListsAreEmpty) {
    const NativeVids two{{3, "a"}, {4, "b"}};
    struct Case {
        std::optional<std::string> vids;
        NativeVids expected;
    };
    // A list is taken whole or not at all, and a bad one is an empty list, not an error. 3.0 is
    // refused although it is a whole number, 4294967296 is one past u32, and text after the
    // closing bracket spoils the list too.
    const Case cases[] = {
        {std::nullopt, {}},
        {"[]", {}},
        {"[[3,\"a\"]", {}},
        {"[[3,\"a\",1]]", {}},
        {" [ [3 , \"a\"] , [4,\"b\"] ] ", two},
        {"[[-3,\"a\"]]", {}},
        {"[[3.0,\"a\"]]", {}},
        {"[[4294967296,\"a\"]]", {}},
        {"[[3,4]]", {}},
        {"[[3,\"a\"]] x", {}},
        {"[[3,\"\xc3\xa9\"]]", {}},
    };
    for (const Case& c : cases) {
        RequestHeaders headers;
        // No value leaves the header out altogether, which is a different case from a header
        // holding "[]".
        if (c.vids) headers["x-vids"] = *c.vids;
        EXPECT_EQ(header_vids(headers), c.expected) << c.vids.value_or("(absent)");
    }
    EXPECT_EQ(header_drop({{"x-drop", "[1,2]"}}), (std::vector<std::uint32_t>{1, 2}));
    // One bad entry discards the good 1 before it as well.
    EXPECT_TRUE(header_drop({{"x-drop", "[1,-2]"}}).empty());
    EXPECT_TRUE(header_drop({{"x-drop", "[1,2.5]"}}).empty());
    EXPECT_TRUE(header_drop({{"x-drop", "[1,2]\x80"}}).empty());
}

TEST(RequestBody, RawAndJsonForms) {
    // The explicit length 2 is needed: built from a plain C string, the text would end at its
    // leading zero byte.
    EXPECT_EQ(request_body_bytes(with({}, std::string("\x00\xff", 2))).value(), (std::vector<std::uint8_t>{0, 255}));
    EXPECT_TRUE(request_body_bytes(with({}, std::string())).value().empty());
    struct Case {
        const char* json;
        std::optional<std::vector<std::uint8_t>> bytes;
    };
    // Elements must be whole numbers from 0 to 255. An empty array is a valid empty body, while
    // null and {} are refused.
    const Case cases[] = {{"[0,255]", std::vector<std::uint8_t>{0, 255}},
                          {"[]", std::vector<std::uint8_t>{}},
                          {"[256]", std::nullopt},
                          {"[-1]", std::nullopt},
                          {"[1.5]", std::nullopt},
                          {"\"ab\"", std::nullopt},
                          {"null", std::nullopt},
                          {"{}", std::nullopt}};
    for (const Case& c : cases) {
        auto bytes = request_body_bytes(json_body({}, c.json));
        if (c.bytes) {
            EXPECT_EQ(bytes.value(), *c.bytes) << c.json;
        } else {
            EXPECT_EQ(bytes.error().message, "тело не байтами") << c.json;
        }
    }
}

// The registry is empty throughout, so any message other than "экспорт не начат" proves that its
// check ran before the job lookup.
TEST(MessageCommands, HeadersAreCheckedBeforeTheJob) {
    const GpuExportState empty;
    EXPECT_EQ(error_of(gpu_export_source(empty, with({{"x-job", "nope"}, {"x-w", "1"}, {"x-h", "1"}}))),
              "заголовок x-handle");
    EXPECT_EQ(error_of(gpu_export_source(empty, with({{"x-handle", "1"}, {"x-w", "-1"}, {"x-h", "1"}}))),
              "заголовок x-w");
    EXPECT_EQ(error_of(gpu_export_source(empty, with({{"x-handle", "1"}, {"x-w", "1"}, {"x-h", "1\xff"}}))),
              "заголовок x-h");
    EXPECT_EQ(error_of(gpu_export_frame(empty, with({{"x-job", "j"}, {"x-n", "+"}}))), "заголовок x-n");
    // A width of 0 passes the header check, so the refusal comes from the body, still ahead of the
    // lookup.
    EXPECT_EQ(error_of(gpu_export_source(empty, json_body({{"x-handle", "1"}, {"x-w", "0"}, {"x-h", "1"}}, "[256]"))),
              "тело не байтами");
    EXPECT_EQ(error_of(gpu_export_source(empty, with({{"x-handle", "1"}, {"x-w", "0"}, {"x-h", "1"}}))),
              "экспорт не начат");
    EXPECT_EQ(error_of(gpu_export_frame(empty, with({{"x-n", "0"}}))), "экспорт не начат");
}

TEST(MessageCommands, AFrameSendsItsDropFirstAndItsListsAsRead) {
    StandIn job;
    // "+09" is read as 9, and the eight bytes are 2 × 1 pixels of four bytes each.
    EXPECT_EQ(error_of(gpu_export_source(job.state, with({{"x-job", "j"}, {"x-handle", "+09"}, {"x-w", "2"}, {"x-h", "1"}},
                                                         std::string(8, '\x10')))),
              "ok");
    EXPECT_EQ(error_of(gpu_export_frame(job.state, with({{"x-job", "j"}, {"x-n", "-4"}, {"x-drop", "[9]"},
                                                         {"x-vids", "[[1,\"k\"],[2,\"m\"]]"}},
                                                        std::string("QN")))),
              "ok");
    // A malformed drop list releases nothing and sends no Drop.
    EXPECT_EQ(error_of(gpu_export_frame(job.state, with({{"x-job", "j"}, {"x-n", "5"}, {"x-drop", "[1,-2]"}}))), "ok");
    // A drop then a body that is no byte array: the drop went, no frame.
    EXPECT_EQ(error_of(gpu_export_frame(job.state, json_body({{"x-job", "j"}, {"x-n", "6"}, {"x-drop", "[3]"}}, "\"x\""))),
              "тело не байтами");
    // Lets the thread take what is queued, because drain() leaves the rest behind.
    std::this_thread::sleep_for(100ms);
    job.drain();
    // Four calls give five messages: the source, drop 9 and frame -4 from the second call, frame
    // 5, then drop 3 alone. ASSERT stops the test before the indexing below could run past the
    // end.
    ASSERT_EQ(job.taken.size(), 5u);
    const auto& source = std::get<SourceMsg>(job.taken[0]);
    EXPECT_EQ(source.handle, 9u);
    EXPECT_EQ(source.pixels.size(), 8u);
    EXPECT_EQ(source.form, DecodeMode{});
    EXPECT_EQ(std::get<DropMsg>(job.taken[1]).handles, std::vector<std::uint32_t>{9});
    const auto& frame = std::get<FrameMsg>(job.taken[2]);
    EXPECT_EQ(frame.n, -4);
    EXPECT_EQ(frame.vids, (NativeVids{{1, "k"}, {2, "m"}}));
    EXPECT_EQ(frame.body, (std::vector<std::uint8_t>{'Q', 'N'}));
    EXPECT_EQ(std::get<FrameMsg>(job.taken[3]).n, 5);
    EXPECT_EQ(std::get<DropMsg>(job.taken[4]).handles, std::vector<std::uint32_t>{3});
}

TEST(MessageCommands, AByteAboveTildeMakesTheJobEmpty) {
    StandIn job;
    // Were the id cut to its plain prefix "j", the registered job would be found and the answer
    // would be "ok".
    EXPECT_EQ(error_of(gpu_export_frame(job.state, with({{"x-job", "j\xc3\xa9"}, {"x-n", "0"}}))), "экспорт не начат");
}

TEST(ExportRegistry, AnswersOfEachState) {
    {
        StandIn job;
        // The thread is still taking messages here, so the answer comes from the flag and not from
        // a closed channel.
        job.cancel.request_stop();
        EXPECT_EQ(error_of(gpu_export_send(job.state, "j", FinishMsg{})), "cancelled");
    }
    {
        StandIn job("кадр 1280×720 вместо 320×180", true);
        EXPECT_EQ(error_of(gpu_export_send(job.state, "j", FinishMsg{})), "кадр 1280×720 вместо 320×180");
        EXPECT_EQ(error_of(gpu_export_frame(job.state, with({{"x-job", "j"}, {"x-n", "1"}}))),
                  "кадр 1280×720 вместо 320×180");
    }
    {
        // The thread ended without leaving an error in the status, so the general message is
        // given.
        StandIn job(std::nullopt, true);
        EXPECT_EQ(error_of(gpu_export_send(job.state, "j", FinishMsg{})), "поток экспорта остановился");
    }
    {
        StandIn job;
        job.state.take("j");
        EXPECT_EQ(error_of(gpu_export_send(job.state, "j", FinishMsg{})), "экспорт не начат");
    }
}

TEST(ExportRegistry, AFourthMessageWaitsForTheThread) {
    StandIn job;
    job.hold = true;
    // A receive begun before hold was set may last another 20 ms and would take the first message,
    // leaving room for a fourth.
    std::this_thread::sleep_for(30ms);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(error_of(gpu_export_send(job.state, "j", DropMsg{})), "ok");
    // Sent from another thread because the call is expected to block until hold is cleared.
    auto fourth = std::async(std::launch::async, [&] { return error_of(gpu_export_send(job.state, "j", DropMsg{})); });
    EXPECT_EQ(fourth.wait_for(300ms), std::future_status::timeout);
    job.hold = false;
    ASSERT_EQ(fourth.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(fourth.get(), "ok");
}

// The first 0.03 belongs to the pre-render and the frames share the other 0.97, so 5 of 10 gives
// 0.515. A count past the total stays at 1.0, and a total of 0 gives -1.
TEST(RenderProgress, RatioAfterThePreRender) {
    EXPECT_EQ(render_progress_ratio(0, 10), 0.03);
    EXPECT_DOUBLE_EQ(render_progress_ratio(5, 10), 0.03 + 0.97 * 0.5);
    EXPECT_EQ(render_progress_ratio(12, 10), 1.0);
    EXPECT_EQ(render_progress_ratio(3, 0), -1.0);
}

}  // namespace
}  // namespace qn::gpuexport
