// The dispatcher against a table of its own: name matching, the refusal
// texts, where bodies run, and that every call is answered exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch/current_command.h"
#include "app/dispatch/dispatch.h"
#include "app/dispatch/invoke.h"
#include "base/runtime.h"

namespace qn::app {
namespace {

using namespace std::chrono_literals;

// Each entry ties a JSON key to the member it fills. The order of the entries matters, because the
// first argument that fails is the one named in the refusal.
struct KeyArgs {
    std::string key;
    static constexpr auto fields = std::tuple{arg("key", &KeyArgs::key)};
};

// The initial 0 does not make n optional: a missing n is refused. Only the std::optional member
// may be absent or null.
struct CountArgs {
    std::uint32_t n = 0;
    std::optional<std::string> label;
    static constexpr auto fields = std::tuple{arg("n", &CountArgs::n), arg("label", &CountArgs::label)};
};

// Used as a value inside another record. A key missing here is reported as "missing field `path`"
// under the outer argument's name, not as a missing required key.
struct Target {
    std::string path;
    std::optional<bool> create;
    static constexpr auto fields = std::tuple{arg("path", &Target::path), arg("create", &Target::create)};
};

struct ReqArgs {
    Target req;
    std::vector<std::int32_t> offsets;
    static constexpr auto fields = std::tuple{arg("req", &ReqArgs::req), arg("offsets", &ReqArgs::offsets)};
};

struct MapArgs {
    base::json::StringMap entries;
    static constexpr auto fields = std::tuple{arg("entries", &MapArgs::entries)};
};

// Lives in the shared states, so its count carries over from one command to the next.
struct Counter {
    int hits = 0;
};

// Collects replies; waits with a bound.
struct Replies {
    // Guards the list, since task commands reply from worker threads.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<platform::CommandReply> got;

    // The responder keeps a pointer to this object, so the object must outlive every call it was
    // given to.
    platform::Responder responder() {
        return [this](platform::CommandReply reply) {
            std::lock_guard guard(lock);
            got.push_back(std::move(reply));
            changed.notify_all();
        };
    }
    // Returns false when the bound runs out. It accepts more replies than asked for, so a test for
    // exactly one also has to check size().
    bool wait_for(std::size_t count, std::chrono::milliseconds bound = 30s) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, bound, [&] { return got.size() >= count; });
    }
    std::size_t size() {
        std::lock_guard guard(lock);
        return got.size();
    }
};

platform::CommandRequest call(std::string name, std::string args, std::optional<std::string> body = {}) {
    platform::CommandRequest request;
    request.name = std::move(name);
    request.args_json = std::move(args);
    request.body = std::move(body);
    return request;
}

// The same call as the page makes it on the command scheme with the argument
// record as the body; a call that already has a body stays as it is.
platform::CommandRequest on_body_road(platform::CommandRequest request) {
    // Cases that carry a raw body come back unchanged, so the loops over both roads simply run
    // them twice.
    if (request.body) return request;
    request.body = request.args_json.str();
    // The message arguments are emptied so that only the body can supply the values; a dispatcher
    // that ignored the body would report missing keys.
    request.args_json = "{}";
    // This header marks the body as the argument record. Without it a body counts as raw bytes,
    // which a command with named arguments refuses.
    request.headers["qn-body"] = "args";
    return request;
}

class DispatchTest : public ::testing::Test {
protected:
    base::Runtime runtime{base::Runtime::Options{2, 1}};
    SharedStates states;
    CommandTable table;

    // main_command bodies run inside the dispatch call and task_command bodies on a worker, so the
    // table mixes both kinds to take each path through the same checks.
    void SetUp() override {
        states.put(std::make_shared<Counter>());
        table.add(main_command<KeyArgs>("test_ack", [](const KeyArgs&) -> base::Result<void> { return {}; }));
        table.add(main_command<CountArgs>("test_count", [](const CountArgs& a) { return a.n; }));
        table.add(task_command<ReqArgs>("test_req", [](const ReqArgs& a) {
            // A create that is absent or null is echoed as false, which makes the empty optional
            // visible in the reply.
            return base::json::Value{{"path", a.req.path}, {"create", a.req.create.value_or(false)},
                                     {"offsets", a.offsets}};
        }));
        table.add(task_command<MapArgs>("test_map", [](const MapArgs& a) { return a.entries; }));
        // The increment comes before the read, so the first call answers 1. The plain int needs no
        // lock because a main command runs on the dispatching thread.
        table.add(main_command<NoArgs>("test_state", [](const CommandContext& c) { return ++c.state<Counter>()->hits; }));
        // The lookup with at() throws if the header is missing, so a caller of this command has to
        // set x-part.
        table.add(task_command<NoArgs>("test_body", [](const CommandContext& c) {
            return c.request().body.value_or("") + "|" + c.request().headers.at("x-part");
        }));
        table.add(main_command<NoArgs>("test_throw", []() -> base::Result<int> { throw std::runtime_error("boom"); }));
        // The three commands from here on fail in different ways: with a full review error, with
        // plain text under the fb_ prefix, and with plain text from fb_file_info, which keeps the
        // string form despite its prefix.
        table.add(task_command<NoArgs>("fb_test_fail", []() -> ReviewResult<std::string> {
            return std::unexpected(ReviewError{"net:timeout", "нет ответа", 504, nullptr});
        }));
        table.add(task_command<NoArgs>("fb_test_text", []() -> base::Result<std::string> { return base::fail("сбой"); }));
        table.add(task_command<NoArgs>("fb_file_info", []() -> base::Result<std::string> { return base::fail("нет файла"); }));
    }

    // Sends one request and checks that exactly one reply comes back. The request is taken by
    // value, so a table case can be used again for the second road.
    platform::CommandReply run_one(platform::CommandRequest request) {
        Replies replies;
        dispatch_command(table, std::move(request), replies.responder(), runtime, states);
        EXPECT_TRUE(replies.wait_for(1));
        // The first wait ends as soon as one reply is there, so without this pause a second one
        // coming slightly later would go unnoticed.
        std::this_thread::sleep_for(20ms);  // a second reply would arrive here
        EXPECT_EQ(replies.size(), 1u);
        // If the wait ran out, a made-up refusal is returned, so the caller's comparison fails
        // with a readable text and front() is not called on an empty list.
        return replies.got.empty() ? platform::CommandReply{false, "\"no reply\"", {}, {}} : replies.got.front();
    }
};

TEST_F(DispatchTest, RefusalsAreExactStrings) {
    const std::string long_name(29, 'a');
    // Names must match exactly: another case, a trailing blank, a dash for an underscore or a lost
    // letter are all unknown. An array in place of the record is treated as having no key.
    // 4294967296 is one more than a u32 can hold, and 1.5 is refused by type, not by range.
    struct Case {
        platform::CommandRequest request;
        std::string rejection;
    } cases[] = {
        {call("Test_ack", "{}"), R"("Command Test_ack not found")"},
        {call("test_ack ", "{}"), R"("Command test_ack  not found")"},
        {call("test-ack", "{}"), R"("Command test-ack not found")"},
        {call("tst_ack", "{}"), R"("Command tst_ack not found")"},
        {call("abcdef", "{}"), R"("Command abcdef not found")"},
        {call(long_name, "{}"), "\"Command " + long_name + " not found\""},
        {call("test_ack", "{}"),
         R"("invalid args `key` for command `test_ack`: command test_ack missing required key key")"},
        {call("test_ack", "[1]"),
         R"("invalid args `key` for command `test_ack`: command test_ack missing required key key")"},
        {call("test_ack", R"({"key":5})"),
         R"("invalid args `key` for command `test_ack`: invalid type: integer `5`, expected a string")"},
        {call("test_ack", R"({"key":null})"),
         R"("invalid args `key` for command `test_ack`: invalid type: null, expected a string")"},
        {call("test_ack", "{}", "raw"),
         R"("invalid args `key` for command `test_ack`: command test_ack expected a value for key key but the IPC call used a bytes payload")"},
        {call("test_count", R"({"n":-1})"),
         R"("invalid args `n` for command `test_count`: invalid value: integer `-1`, expected u32")"},
        {call("test_count", R"({"n":1.5})"),
         R"("invalid args `n` for command `test_count`: invalid type: floating point `1.5`, expected u32")"},
        {call("test_count", R"({"n":4294967296})"),
         R"("invalid args `n` for command `test_count`: invalid value: integer `4294967296`, expected u32")"},
        // the first failing argument in declared order is the one named
        {call("test_count", R"({"label":7})"),
         R"("invalid args `n` for command `test_count`: command test_count missing required key n")"},
        {call("test_count", R"({"n":1,"label":7})"),
         R"("invalid args `label` for command `test_count`: invalid type: integer `7`, expected a string")"},
        {call("test_req", R"({"req":{"create":true},"offsets":[]})"),
         R"("invalid args `req` for command `test_req`: missing field `path`")"},
        {call("test_req", R"({"req":{"path":"a"},"offsets":[1,"2"]})"),
         R"("invalid args `offsets` for command `test_req`: invalid type: string \"2\", expected i32")"},
        {call("test_map", R"({"entries":{"a":"1","b":2}})"),
         R"("invalid args `entries` for command `test_map`: invalid type: integer `2`, expected a string")"},
        {call("test_map", R"({"entries":["a"]})"),
         R"("invalid args `entries` for command `test_map`: invalid type: sequence, expected a map")"},
    };
    for (auto& c : cases) {
        const std::string name = c.request.name;
        // Both roads must give the same text to the byte, so one expected string serves for the
        // two runs.
        for (const bool body : {false, true}) {
            auto reply = run_one(body ? on_body_road(c.request) : c.request);
            EXPECT_FALSE(reply.ok) << name << (body ? " (body)" : " (message)");
            EXPECT_EQ(reply.json, c.rejection) << name << (body ? " (body)" : " (message)");
        }
    }
}

// Names and argument texts keep every byte: a NUL cuts nothing, and the
// bytes that stand for an unpaired surrogate are no UTF-8, on both roads.
TEST_F(DispatchTest, NulsAndSurrogatesAreRefused) {
    using namespace std::string_literals;
    // These three bytes are the encoded form of U+D800, which UTF-8 forbids. In a command name
    // each byte is replaced by its own U+FFFD, hence three of them in the refusal; in the
    // arguments the whole text is refused.
    const std::string surrogate = "\xED\xA0\x80";
    const std::string invalid_utf8 = R"("stream did not contain valid UTF-8")";
    struct Case {
        std::string name;
        std::string args;
        std::string rejection;
    } cases[] = {
        {"test_ack\0"s, R"({"key":"k"})", "\"Command test_ack\\u0000 not found\""},
        {"test\0ack"s, R"({"key":"k"})", "\"Command test\\u0000ack not found\""},
        {"test_ack" + surrogate, R"({"key":"k"})", "\"Command test_ack\uFFFD\uFFFD\uFFFD not found\""},
        {"test_ack", "{}\0garbage"s, R"("trailing characters at line 1 column 3")"},
        {"test_ack", R"({"key":"k"})" "\0"s, R"("trailing characters at line 1 column 12")"},
        {"test_ack", "{\"key\":\"a\0b\"}"s,
         R"("control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10")"},
        {"test_ack", R"({"key":"a)" + surrogate + R"("})", invalid_utf8},
        {"test_ack", R"({"key":"\ud800"})", R"("unexpected end of hex escape at line 1 column 15")"},
        {"test_ack", R"({"key":"a","key":"b"})", R"("duplicate field `key` at line 1 column 16")"},
    };
    for (const auto& c : cases) {
        for (const bool body : {false, true}) {
            auto request = call(c.name, c.args);
            auto reply = run_one(body ? on_body_road(std::move(request)) : std::move(request));
            // PrintToString escapes the NULs and broken bytes, so a failure message shows the
            // whole case.
            EXPECT_FALSE(reply.ok) << ::testing::PrintToString(c.name + " " + c.args) << (body ? " (body)" : "");
            EXPECT_EQ(reply.json, c.rejection) << ::testing::PrintToString(c.name + " " + c.args) << (body ? " (body)" : "");
        }
    }
}

TEST_F(DispatchTest, AcceptedArgumentsReachTheBody) {
    // 4294967295 is the largest u32 and must pass. A null label counts as absent, and the unknown
    // key "extra" is ignored. Objects come back with their keys sorted, so the expected texts do
    // not follow the order of the input.
    struct Case {
        platform::CommandRequest request;
        std::string answer;
    } cases[] = {
        {call("test_ack", R"({"key":"k"})"), "null"},
        {call("test_count", R"({"n":4294967295,"label":null,"extra":[1]})"), "4294967295"},
        {call("test_count", R"({"n":0})"), "0"},
        {call("test_req", R"({"req":{"path":"д/ф","create":null},"offsets":[-1,2]})"),
         R"({"create":false,"offsets":[-1,2],"path":"д/ф"})"},
        {call("test_map", R"({"entries":{"b":"2","a":"\"","я":""}})"), R"({"a":"\"","b":"2","я":""})"},
    };
    for (auto& c : cases) {
        const std::string name = c.request.name;
        for (const bool body : {false, true}) {
            auto reply = run_one(body ? on_body_road(c.request) : c.request);
            EXPECT_TRUE(reply.ok) << name << " " << reply.json;
            EXPECT_EQ(reply.json, c.answer) << name;
        }
    }
}

TEST_F(DispatchTest, UnknownNameReturnsFalseOthersTrue) {
    Replies replies;
    EXPECT_FALSE(dispatch_command(table, call("nothing_here", "{}"), replies.responder(), runtime, states));
    EXPECT_TRUE(dispatch_command(table, call("test_ack", "{}"), replies.responder(), runtime, states));
    // An unknown name returns false but is answered all the same, so two replies are expected from
    // the two calls.
    EXPECT_TRUE(replies.wait_for(2));
}

TEST_F(DispatchTest, MainCommandAnswersInsideTheCallTaskCommandOnAWorker) {
    Replies replies;
    dispatch_command(table, call("test_count", R"({"n":3})"), replies.responder(), runtime, states);
    // Read without waiting, because a main command has to reply before dispatch_command returns.
    EXPECT_EQ(replies.size(), 1u);

    std::mutex lock;
    std::condition_variable cv;
    bool released = false;
    std::thread::id body_thread;
    CommandTable waiting;
    // The body holds references to the locals above, so the test may not end before it does. If it
    // is never released, the bounded wait lets it finish and answer false.
    waiting.add(task_command<NoArgs>("test_block", [&] {
        std::unique_lock guard(lock);
        body_thread = std::this_thread::get_id();
        cv.wait_for(guard, 30s, [&] { return released; });
        return released;
    }));
    Replies later;
    dispatch_command(waiting, call("test_block", "{}"), later.responder(), runtime, states);
    EXPECT_EQ(later.size(), 0u);  // returned while the body still waits
    {
        // The flag changes under the lock, so the body cannot test it, find it false and then miss
        // the notification before it sleeps.
        std::lock_guard guard(lock);
        released = true;
    }
    cv.notify_all();
    ASSERT_TRUE(later.wait_for(1));
    // "true" shows that the body was released; running into the time limit would have answered
    // false.
    EXPECT_EQ(later.got[0].json, "true");
    EXPECT_NE(body_thread, std::this_thread::get_id());
}

TEST_F(DispatchTest, SharedStatesAndTheWholeRequestAreReachable) {
    EXPECT_EQ(run_one(call("test_state", "{}")).json, "1");
    // The second answer is 2 because both calls reach the same Counter, not a copy made for each
    // call.
    EXPECT_EQ(run_one(call("test_state", "{}")).json, "2");
    // The length is given explicitly, so the body is exactly two raw bytes. A command without
    // named arguments accepts such a body and finds the headers next to it.
    auto request = call("test_body", "", std::string("\x01\x02", 2));
    request.headers["x-part"] = "7";
    EXPECT_EQ(run_one(std::move(request)).json, R"("\u0001\u0002|7")");
}

TEST_F(DispatchTest, FailuresTakeTheCommandsForm) {
    // An exception's text becomes a plain string. Under the fb_ prefix a failure becomes an
    // object, and one that has only text gets the code "internal" and http 0. fb_file_info still
    // answers with a string.
    struct Case {
        std::string name;
        std::string rejection;
    } cases[] = {
        {"test_throw", R"("boom")"},
        {"fb_test_fail", R"({"code":"net:timeout","data":null,"http":504,"message":"нет ответа"})"},
        {"fb_test_text", R"({"code":"internal","data":null,"http":0,"message":"сбой"})"},
        {"fb_file_info", R"("нет файла")"},
    };
    for (const auto& c : cases) {
        auto reply = run_one(call(c.name, "{}"));
        EXPECT_FALSE(reply.ok) << c.name;
        EXPECT_EQ(reply.json, c.rejection) << c.name;
    }
    // argument refusals of review commands stay strings
    CommandTable review;
    // The body would succeed with 1, so the refusal can only come from reading the arguments,
    // before the body is entered.
    review.add(task_command<KeyArgs>("fb_test_args", [](const KeyArgs&) { return 1; }));
    Replies replies;
    dispatch_command(review, call("fb_test_args", "{}"), replies.responder(), runtime, states);
    ASSERT_TRUE(replies.wait_for(1));
    EXPECT_EQ(replies.got[0].json,
              R"("invalid args `key` for command `fb_test_args`: command fb_test_args missing required key key")");
}

TEST_F(DispatchTest, LaterBodiesAnswerExactlyOnce) {
    CommandTable later;
    // Stored completions outlive the body that received them, which makes an answer after its
    // return possible. The worker fills the list and the test reads it, hence the lock.
    std::vector<Completion<int>> kept;
    std::mutex kept_lock;
    std::condition_variable kept_changed;
    later.add(main_command_later<NoArgs, int>("test_twice", [](NoArgs, Completion<int> done) {
        done(1);
        done(2);
    }));
    // The completion is destroyed unused when the body returns, and its end must produce the
    // refusal checked below, so that the page is not left waiting.
    later.add(main_command_later<NoArgs, int>("test_drop", [](NoArgs, Completion<int>) {}));
    later.add(task_command_later<CountArgs, int>("test_keep", [&](CountArgs a, Completion<int> done) {
        std::lock_guard guard(kept_lock);
        // The wrapper keeps a copy of done, so the command is not taken for abandoned. It adds n
        // to a success and passes a failure on unchanged.
        kept.push_back([done, n = a.n](base::Result<int> r) { done(r ? *r + static_cast<int>(n) : r); });
        kept_changed.notify_all();
    }));
    Replies twice, dropped, kept_replies;
    dispatch_command(later, call("test_twice", "{}"), twice.responder(), runtime, states);
    dispatch_command(later, call("test_drop", "{}"), dropped.responder(), runtime, states);
    dispatch_command(later, call("test_keep", R"({"n":5})"), kept_replies.responder(), runtime, states);
    // No wait is needed for these two, since their bodies ran inside the dispatch call. Only the
    // first of the two answers may count.
    EXPECT_EQ(twice.size(), 1u);
    EXPECT_EQ(twice.got[0].json, "1");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped.got[0].json, R"("command test_drop ended without an answer")");
    // Declared outside the block so that the lock is already released when the completion is
    // called.
    Completion<int> done;
    {
        // the task thread may start late on a loaded machine
        std::unique_lock guard(kept_lock);
        ASSERT_TRUE(kept_changed.wait_for(guard, 10s, [&] { return !kept.empty(); }));
        done = kept.front();
    }
    // The answer is given from a thread that is neither the dispatching one nor the body's worker.
    // 10 plus the n of 5 gives the 15 expected below.
    std::thread([done] { done(10); }).join();
    ASSERT_TRUE(kept_replies.wait_for(1));
    EXPECT_EQ(kept_replies.got[0].json, "15");
}

TEST(CurrentCommand, MarkRestoresTheOuterRecordAndNotesSlowDispatches) {
    // All times are computed from this one instant and passed in, so durations are exact and the
    // test does not have to sleep.
    const auto t0 = CommandClock::now();
    {
        // The dot is dropped when the name is stored, so the record reads "outercmd".
        CommandMark outer("outer.cmd", t0);
        {
            CommandMark inner("inner", t0);
            ASSERT_TRUE(current_command());
            EXPECT_EQ(current_command()->name, "inner");
            // 199 ms stays just below the limit for a slow command, and the outer 200 ms just
            // reaches it. The inner mark must therefore leave no slow record.
            inner.done(t0 + 199ms);
        }
        // The inner mark is gone here, and its end must bring back the outer record, with its
        // start time, and not clear the current command.
        ASSERT_TRUE(current_command());
        EXPECT_EQ(current_command()->name, "outercmd");
        EXPECT_EQ(current_command()->started, t0);
        outer.done(t0 + 200ms);
    }
    EXPECT_FALSE(current_command());
    ASSERT_TRUE(last_slow_command());
    EXPECT_EQ(last_slow_command()->name, "outercmd");
    EXPECT_EQ(last_slow_command()->duration, 200ms);

    {
        CommandMark quick("quick", t0);
        quick.done(t0 + 199ms);
    }
    // A quick command must not replace the record of the last slow one.
    EXPECT_EQ(last_slow_command()->name, "outercmd");
}

TEST(CurrentCommand, NamesAreReducedToLogTokens) {
    // ASCII letters, the underscore, dash, colon and bar stay, while dots, blanks and Cyrillic
    // letters are removed. The limit of 64 applies to what is left: with 70 dots before "ok",
    // cutting first would leave nothing.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plugin:window|set_title", "plugin:window|set_title"},
        {"a.b c-d", "abc-d"},
        {"имя_x", "_x"},
        {std::string(80, 'z'), std::string(64, 'z')},
        {std::string(70, '.') + "ok", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_token(c.in), c.out) << c.in;
}

TEST(CurrentCommand, HookMarksTheDispatchOfAMainCommand) {
    CommandTable table;
    std::optional<RunningCommand> seen;
    table.add(main_command<NoArgs>("test_seen", [&] {
        // Read while the body runs, since the mark exists only during the dispatch; the check
        // after the call expects it to be gone again.
        seen = current_command();
        return true;
    }));
    Replies replies;
    EXPECT_TRUE(invoke_hook_with(table, call("test_seen", "{}"), replies.responder()));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->name, "test_seen");
    EXPECT_FALSE(current_command());
    // The unknown name is answered too, which makes the second reply counted in the next line.
    EXPECT_FALSE(invoke_hook_with(table, call("test_unseen", "{}"), replies.responder()));
    EXPECT_EQ(replies.size(), 2u);
}

}  // namespace
}  // namespace qn::app
