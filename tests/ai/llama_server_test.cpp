// The held server with the stand-in as a real child: start and status,
// early ends, a start slower than the bound, the stop with its group, the
// idle stop, one start for several callers, servers the program did not
// start, and a stop that waits for a stubborn server while the settings
// stay free.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <csignal>
#include <future>
#include <mutex>
#include <optional>

#include "ai/llama_commands.h"
#include "ai/stream.h"
#include "ai/tool_install.h"
#include "base/process.h"
#include "common/path_override.h"
#include "net/http_request.h"
#include "llama_fixture.h"
#include "tools_fixture.h"

namespace qn::ai::testing {
namespace {

using namespace std::chrono_literals;

TEST_F(LlamaTest, StartedServerIsOursAndItsStatusReadsTheServersContext) {
    // The test server is told to start a child of its own, so the stop can be checked against the
    // whole process group and not just the held pid.
    script(parse(R"({"grandchild": true})"));
    // This figure decides the plan: with 9000 it reads all layers on the video card and context
    // 16384, while the slow start test, which leaves vram_mb alone, gets the processor and 8192.
    env.vram_mb = [] { return 9000; };
    auto started = llama_start_now(*state, env, request());
    ASSERT_TRUE(started) << started.error().message;
    // The start's own answer still carries ctx 0 although its plan names 16384. The number reaches
    // ctx through llama_status below, so the two answers differ on purpose. Doubled braces are
    // fmt's escape for literal ones.
    EXPECT_EQ(llama_status_json(*started),
              fmt::format(R"({{"running":true,"ours":true,"exe":"{}","port":{},"base_url":"http://127.0.0.1:{}",)"
                          R"("idle_min":0,"plan":"все слои на видеокарте, контекст 16384","ctx":0}})",
                          standin().string(), port, port));

    const LlamaStatus status = llama_status(*state, env);
    EXPECT_TRUE(status.running);
    EXPECT_TRUE(status.ours);
    EXPECT_EQ(status.ctx, 16384U);

    const int pid = held_pid();
    ASSERT_GT(pid, 0);
    const auto grandchildren = events("grandchild");
    ASSERT_EQ(grandchildren.size(), 1U);
    const int grandchild = grandchildren[0]["pid"].get<int>();
    ASSERT_TRUE(process_runs(grandchild));

    // The stop clears what belongs to the run (running, ours, plan) but keeps port and exe, so the
    // settings survive for the next start.
    const LlamaStatus stopped = llama_stop(*state, env.timing);
    EXPECT_FALSE(stopped.running);
    EXPECT_FALSE(stopped.ours);
    EXPECT_EQ(stopped.plan, "");
    EXPECT_EQ(stopped.port, port);
    EXPECT_EQ(stopped.exe, standin().string());
    EXPECT_EQ(events("term").size(), 1U) << "the server was not asked to end first";
    // The held pid must be gone by the time the stop returns. The grandchild is polled instead: it
    // is not this process's child, so nothing here can reap it and its end may show a moment
    // later.
    EXPECT_FALSE(process_runs(pid));
    EXPECT_TRUE(eventually([&] { return !process_runs(grandchild); })) << "the server's group outlived it";
    // Nothing answers any more, so status reads the same.
    EXPECT_FALSE(llama_status(*state, env).running);
}

TEST_F(LlamaTest, EarlyEndsAreToldWithTheirCodeOrSignal) {
    const std::string advice = "Чаще всего это нехватка видеопамяти: уменьшите контекст или число слоёв на карте.";
    // A refused bind ends the server with code 1, so its text is the same as for a plain exit with
    // 1. A death by signal is told by number and name instead of a code.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {R"({"exit_code": 1})", "движок завершился с кодом 1, не начав отвечать. " + advice},
        {R"({"bind_refused": true})", "движок завершился с кодом 1, не начав отвечать. " + advice},
        {R"({"signal": 11})", "движок завершился по сигналу 11 (SIGSEGV), не начав отвечать. " + advice},
        {R"({"signal": 9})", "движок завершился по сигналу 9 (SIGKILL), не начав отвечать. " + advice},
    };
    // All cases run on one state. The check for nothing held at the end of each round matters for
    // the next one, which must spawn a new server rather than find the remains of the last.
    for (const auto& [members, text] : cases) {
        SCOPED_TRACE(members);
        script(parse(members));
        auto started = llama_start_now(*state, env, request());
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message, text);
        expect_nothing_held();
    }
}

TEST_F(LlamaTest, StartSlowerThanTheBoundStaysHeldAndTheNextTurnUsesIt) {
    script(parse(R"({"load_ms": 60000})"));
    // The server needs 60 s to load and the start waits 400 ms, so the bound is sure to pass
    // first. The message counts whole minutes, and even this short bound is told as 1, not 0.
    env.timing.ready_bound = 400ms;
    auto started = llama_start_now(*state, env, request());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message,
              "движок не ответил за 1 минут(ы). Обычно это нехватка видеопамяти — уменьшите контекст в «Настройки → ИИ → "
              "Тувра».");
    // A start that ran out of time reports an error but does not kill the child: loading goes on
    // and the record keeps the process.
    const int pid = held_pid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(process_runs(pid));

    // The two flags are independent: ours tells that the program holds the process, running that
    // it already answers. A loading server is ours but not running.
    const LlamaStatus status = llama_status(*state, env);
    EXPECT_FALSE(status.running);  // still loading
    EXPECT_TRUE(status.ours);
    EXPECT_EQ(status.plan, "все слои на процессоре, контекст 8192");

    // The engine step is given neither a program nor a port, so both must be in the record before
    // it is called. The path goes in through the settings call, the port directly.
    llama_set_path(*state, LlamaSetPathArgs{standin().string(), 0, 0});
    state->with([&](LlamaRecord& r) { r.port = port; });
    EXPECT_EQ(llama_engine_step_now(*state, env, kModelId, kWeights).note, "");
    // The same pid together with a single start event shows that the step took up the held server
    // instead of spawning a second one beside it.
    EXPECT_EQ(held_pid(), pid);
    EXPECT_EQ(events("start").size(), 1U);
}

TEST_F(LlamaTest, ServerThatEndsWhileHeldIsDroppedByTheNextStatus) {
    ASSERT_TRUE(llama_start_now(*state, env, request()));
    const int pid = held_pid();
    // The child is killed through the record, behind the back of llama_stop, so the record still
    // holds it and still calls it ours.
    state->with([](LlamaRecord& r) { (void)r.child->kill(); });
    // Polling try_wait also collects the exit status, so the child is not left as a zombie when
    // process_runs looks for it. Each poll goes through with(), as does other access to the
    // record.
    ASSERT_TRUE(eventually([&] { return state->with([](LlamaRecord& r) { return r.child->try_wait().has_value(); }); }));
    EXPECT_FALSE(process_runs(pid));
    // Nothing else runs between the kill and these checks, so it is the status call itself that
    // lets go of the ended child and clears ours and plan. Reading the status can therefore change
    // the record.
    const LlamaStatus status = llama_status(*state, env);
    EXPECT_FALSE(status.running);
    EXPECT_FALSE(status.ours);
    EXPECT_EQ(status.plan, "");
    EXPECT_EQ(held_pid(), 0);
}

TEST_F(LlamaTest, IdleServerIsStoppedAfterTheSetMinutesAndNotWhileInUse) {
    auto now = std::chrono::steady_clock::time_point{} + 1000h;
    // The clock reads now by reference, so the test moves time by assigning to it. The ticks get
    // their time as an argument and do not depend on it; start and touch do.
    env.clock = [&now] { return now; };
    const auto start = now;
    ASSERT_TRUE(llama_start_now(*state, env, request()));
    const int pid = held_pid();

    // Zero idle minutes switches the idle stop off: even a tick 1000 hours after the start leaves
    // the server alone.
    llama_set_path(*state, LlamaSetPathArgs{std::nullopt, 0, 0});
    llama_idle_tick(*state, env, start + 1000h);
    EXPECT_EQ(held_pid(), pid) << "idle 0 stopped the server";

    // Five minutes are 300 s, so a tick 299 s after the start is still one second short.
    llama_set_path(*state, LlamaSetPathArgs{std::nullopt, 5, 0});
    llama_idle_tick(*state, env, start + 299s);
    EXPECT_EQ(held_pid(), pid);
    // A use restarts the count.
    now = start + 250s;
    llama_touch(*state, env);
    // This tick is 549 s after the start but 299 s after the touch. Counted from the start the
    // server would have been stopped long ago.
    llama_idle_tick(*state, env, start + 250s + 299s);
    EXPECT_EQ(held_pid(), pid);
    // A clock that went back counts as no time at all.
    llama_idle_tick(*state, env, start);
    EXPECT_EQ(held_pid(), pid);

    // Exactly 300 s after the touch the server goes, so the limit itself already counts as idle.
    llama_idle_tick(*state, env, start + 250s + 300s);
    EXPECT_EQ(held_pid(), 0);
    EXPECT_FALSE(process_runs(pid));
    // The idle stop clears ours and plan like a stop by hand, and the chosen number of minutes
    // stays in force for the next server.
    state->with([](LlamaRecord& r) {
        EXPECT_FALSE(r.ours);
        EXPECT_EQ(r.plan, "");
        EXPECT_EQ(r.idle_min, 5U);
    });
}

TEST_F(LlamaTest, IdleTickDropsAServerThatEnded) {
    ASSERT_TRUE(llama_start_now(*state, env, request()));
    const int pid = held_pid();
    state->with([](LlamaRecord& r) { (void)r.child->kill(); });
    ASSERT_TRUE(eventually([&] { return state->with([](LlamaRecord& r) { return r.child->try_wait().has_value(); }); }));
    EXPECT_FALSE(process_runs(pid));
    // The tick's time is barely past the start, so it is the child's end, not idleness, that
    // empties the record here.
    llama_idle_tick(*state, env, env.now());
    expect_nothing_held();
}

TEST_F(LlamaTest, TwoStartsAndATurnAtOnceShareOneServer) {
    // Slow enough that all three are asked for while the first waits.
    script(parse(R"({"load_ms": 600})"));
    // The turn names no program or port of its own and reads them from the record. They must match
    // what the two starts ask for, or the three calls would not be after the same server.
    state->with([&](LlamaRecord& r) {
        r.port = port;
        r.exe = standin();
    });
    std::promise<base::Result<LlamaStatus>> first;
    std::promise<base::Result<LlamaStatus>> second;
    std::promise<LlamaEngineStep> turn;
    // These calls hand back their results through callbacks, so all three can be asked for before
    // the first has finished its 600 ms load. The turn goes between the two starts to mix both
    // kinds of caller.
    llama_start(*state, env, request(), [&](base::Result<LlamaStatus> s) { first.set_value(std::move(s)); });
    llama_engine_step(*state, env, kModelId, kWeights, [&](LlamaEngineStep s) { turn.set_value(std::move(s)); });
    llama_start(*state, env, request(), [&](base::Result<LlamaStatus> s) { second.set_value(std::move(s)); });

    // All three results are collected before the first ASSERT. An early return with a callback
    // still to come would destroy the promises that the callbacks write to by reference.
    auto a = first.get_future().get();
    auto t = turn.get_future().get();
    auto b = second.get_future().get();
    ASSERT_TRUE(a) << a.error().message;
    ASSERT_TRUE(b) << b.error().message;
    EXPECT_EQ(t.note, "");
    EXPECT_EQ(t.refused_url, "");
    EXPECT_TRUE(a->ours);
    EXPECT_TRUE(b->ours);
    EXPECT_EQ(b->plan, a->plan);
    // Equal plans alone could come from two servers with the same settings. The single start event
    // is what proves that one process served all three.
    EXPECT_EQ(events("start").size(), 1U);
    EXPECT_TRUE(process_runs(held_pid()));
}

// The chat client of the program against the started server: streamed
// text, a tool call, a whole answer, and a server that crashes midway.
TEST_F(LlamaTest, ChatTurnsReachTheStartedServerUntilItCrashes) {
    // Each chat request takes the next reply in the list. The /v1/models request made during the
    // start takes none, so the three replies go to the three chat requests and the fourth meets
    // the crash.
    script(parse(R"({"crash_after": 3, "replies": [
        {"text": "Привет, это модель", "delay_ms": 30},
        {"tool_calls": [{"id": "c1", "name": "open_task", "arguments": {"id": 7}}]},
        {"text": "целиком"}]})"));
    ASSERT_TRUE(llama_start_now(*state, env, request()));
    LlmReq req;
    req.kind = "local";
    req.base_url = base_url();
    req.messages = parse(R"([{"role": "user", "content": "Здравствуй"}])");
    req.tools = base::json::Value::array();
    std::string pieces;
    // The pieces are joined as they arrive and compared with the final text, so a piece lost or
    // sent twice shows up.
    auto first = llm_stream_chat(req, 256, [&](const LlmDelta& d) { pieces += d.text; });
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->text, "Привет, это модель");
    EXPECT_EQ(pieces, first->text);
    auto second = llm_stream_chat(req, 256, [](const LlmDelta&) {});
    ASSERT_TRUE(second) << second.error().message;
    ASSERT_EQ(second->calls.size(), 1U);
    EXPECT_EQ(second->calls[0].id, "c1");
    EXPECT_EQ(second->calls[0].name, "open_task");
    EXPECT_EQ(second->calls[0].args, parse(R"({"id": 7})"));

    // This request goes through net::send with stream set to false, to get the answer as one JSON
    // body instead of the pieces that llm_stream_chat reads.
    net::HttpRequest whole;
    whole.method = "POST";
    whole.url = base_url() + "/v1/chat/completions";
    whole.headers = {{"content-type", "application/json"}};
    whole.body = R"({"messages":[{"role":"user","content":"x"}],"stream":false})";
    auto answer = net::send(whole);
    ASSERT_TRUE(answer);
    EXPECT_EQ(parse(answer->body)["choices"][0]["message"]["content"], "целиком");

    EXPECT_FALSE(llm_stream_chat(req, 256, [](const LlmDelta&) {}));
    // The failed request can return before the process has ended. Waiting for the exit makes sure
    // that the status below meets a dead child and not one about to die.
    ASSERT_TRUE(eventually([&] { return state->with([](LlamaRecord& r) { return r.child->try_wait().has_value(); }); }));
    const LlamaStatus status = llama_status(*state, env);
    EXPECT_FALSE(status.running);
    EXPECT_FALSE(status.ours);
    std::vector<std::string> paths;
    for (const auto& r : events("request")) paths.push_back(r["path"].get<std::string>());
    // Four chat requests were made but three are listed: the one that met the crash left no event.
    // The single /v1/models entry comes first, from the start.
    EXPECT_EQ(paths, (std::vector<std::string>{"/v1/models", "/v1/chat/completions", "/v1/chat/completions",
                                               "/v1/chat/completions"}));
}

// A stand-in the test itself starts on the port, as a user would by hand.
base::Child start_by_hand(const std::string& weights, std::uint16_t port) {
    base::ProcessSpec spec;
    spec.program = QN_LLAMA_STANDIN;
    spec.args = {"-m", weights, "--port", std::to_string(port)};
    spec.out = base::OutputMode::discard();
    spec.err = base::OutputMode::discard();
    auto child = base::Child::spawn(spec);
    // A gtest ASSERT works only in functions that return void, so a failed spawn is thrown and
    // gtest reports it as the test's failure. The caller gets the Child by move and has to end it.
    if (!child) throw std::runtime_error(child.error().message);
    return std::move(*child);
}

TEST_F(LlamaTest, ServerStartedByHandIsUsedOnlyWithTheChosenWeights) {
    root->put(kModelId, "other.gguf", "GGUF");
    base::Child other = start_by_hand((root->folder(kModelId) / "other.gguf").string(), port);
    // The start must find a server that already answers, so the test waits for a ping. Otherwise
    // it could find the port still free and spawn a server of its own.
    ASSERT_TRUE(eventually([&] { return llm_server_ping(base_url(), env.timing.ping); }));

    const std::string refusal = fmt::format(
        "на порту {} отвечает сервер, запущенный не программой, и у него другая модель: остановите его или задайте "
        "другой порт в «Настройки → ИИ → Тувра».",
        port);
    auto started = llama_start_now(*state, env, request());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, refusal);
    state->with([&](LlamaRecord& r) { r.port = port; });
    const LlamaEngineStep step = llama_engine_step_now(*state, env, kModelId, kWeights);
    // The turn gets the same text as a note, not as an error, and refused_url names the server
    // that must not be used for it.
    EXPECT_EQ(step.note, refusal);
    EXPECT_EQ(step.refused_url, base_url());
    // The model is judged from the /v1/models answer alone, so no chat request ever reaches the
    // server with the wrong weights.
    for (const auto& request : events("request")) EXPECT_EQ(request["path"], "/v1/models") << request;
    EXPECT_EQ(events("start").size(), 1U);  // its own start only
    EXPECT_EQ(held_pid(), 0);
    (void)other.kill();
    // The next server takes the same port, so the first one must be fully gone and not merely
    // signalled.
    ASSERT_TRUE(other.wait_for(5s));

    base::Child chosen = start_by_hand(weights(), port);
    ASSERT_TRUE(eventually([&] { return llm_server_ping(base_url(), env.timing.ping); }));
    started = llama_start_now(*state, env, request());
    ASSERT_TRUE(started) << started.error().message;
    // With the chosen weights the foreign server is accepted: running is true, ours stays false,
    // and the plan says that it was already up because the program did not choose its settings.
    EXPECT_TRUE(started->running);
    EXPECT_FALSE(started->ours);
    EXPECT_EQ(started->plan, "сервер уже был запущен");
    EXPECT_EQ(llama_engine_step_now(*state, env, kModelId, kWeights).note, "");

    // The stop leaves a server that is not ours alone and reports it as still running. An empty
    // try_wait and the lack of a term event confirm that it was neither killed nor asked to end.
    const LlamaStatus stopped = llama_stop(*state, env.timing);
    EXPECT_TRUE(stopped.running);
    EXPECT_FALSE(stopped.ours);
    EXPECT_FALSE(chosen.try_wait()) << "the program stopped a server it did not start";
    EXPECT_TRUE(events("term").empty());
}

// The server ignores SIGTERM and the stop gives it ten minutes: settings that
// waited for the stop would not be back while it still waits.
TEST_F(LlamaTest, SettingsAnswerAtOnceWhileAStopWaitsForAStubbornServer) {
    script(parse(R"({"ignore_term": true})"));
    env.timing.term_grace = std::chrono::minutes(10);
    ASSERT_TRUE(llama_start_now(*state, env, request()));
    const int pid = held_pid();
    auto stop = std::async(std::launch::async, [&] { return llama_stop(*state, env.timing); });
    // The term event shows that the stop has sent its signal and is now inside the grace. Without
    // this wait the settings call could run before the stop and prove nothing.
    ASSERT_TRUE(eventually([&] { return !events("term").empty(); }));

    auto settings = std::async(std::launch::async,
                               [&] { llama_set_path(*state, LlamaSetPathArgs{"/opt/llama-server", 3, 2048}); });
    // The three findings are stored first and checked after the kill. A future from std::async
    // waits in its destructor, so an ASSERT failing here would hang the test for the rest of the
    // ten minutes.
    const bool answered = settings.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // A wait of zero only looks: timeout means that the stop is still waiting at the moment the
    // settings have come back.
    const bool stop_waits = stop.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    const bool server_lives = process_runs(pid);
    ::kill(pid, SIGKILL);  // ends the stop's grace
    EXPECT_TRUE(answered) << "the settings waited for the stop";
    EXPECT_TRUE(stop_waits) << "the stop did not wait for the server";
    EXPECT_TRUE(server_lives);
    settings.get();

    const LlamaStatus stopped = stop.get();
    EXPECT_FALSE(stopped.running);
    EXPECT_FALSE(process_runs(pid));
    // The stop's answer shows the path and minutes that were set while it waited, so it reads the
    // record after the wait and does not put an older copy back.
    EXPECT_EQ(stopped.exe, "/opt/llama-server");
    EXPECT_EQ(stopped.idle_min, 3U);
}

TEST_F(LlamaTest, StartsThatFailBeforeTheSpawnChangeNothing) {
    const fs::path folder = root->dir.path() / "tools";
    fs::create_directories(folder / "bin");
    fs::copy_file(standin(), folder / "bin" / "llama-server");
    struct Case {
        // The program named in the request, where nullopt means that none is named.
        std::optional<std::string> exe;
        std::optional<std::string> set;  // the state's own exe
        std::string file;
        std::string error;
    };
    const std::string not_found = "llama-server по этому пути не найден";
    // The first four cases fail on the program. The last two name a folder whose program is found,
    // so the start gets as far as the weights: one name leads out of the model's folder, the other
    // has no file behind it.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, kWeights, "движок не указан: сперва пришлите путь к llama-server"},
        {"   ", "/bin", kWeights, not_found},
        {"relative/llama-server", std::nullopt, kWeights, not_found},
        {(root->dir.path() / "nothing").string(), std::nullopt, kWeights, not_found},
        {folder.string(), std::nullopt, "../up.gguf", "имя файла весов недопустимо"},
        {folder.string(), std::nullopt, "absent.gguf",
         "файла весов нет по пути " + (root->folder(kModelId) / "absent.gguf").string() +
             ". Установите модель в «Настройки → ИИ → Модели»."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exe.value_or("(null)"));
        // The plan gets a marker text that no start would write, so a start that touches the
        // record before it fails is noticed.
        state->with([&](LlamaRecord& r) {
            r.exe = c.set ? std::optional<fs::path>(*c.set) : std::nullopt;
            r.plan = "before";
        });
        LlamaStartRequest r = request();
        r.exe = c.exe;
        r.file = c.file;
        auto started = llama_start_now(*state, env, r);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message, c.error);
        // The record is compared after the failure: port is still 0 although the request named
        // one, and exe is still the value set above, not the one from the request.
        state->with([&](LlamaRecord& rec) {
            EXPECT_EQ(rec.plan, "before");
            EXPECT_EQ(rec.port, 0);
            EXPECT_EQ(rec.exe, c.set ? std::optional<fs::path>(*c.set) : std::nullopt);
        });
    }
    // No start event over all the cases: each was refused before a process was spawned.
    EXPECT_TRUE(events("start").empty());

    // A folder whose program lies in bin starts that program and keeps it as `exe`.
    state->with([](LlamaRecord& r) { r.exe.reset(); });
    LlamaStartRequest r = request();
    r.exe = folder.string();
    auto started = llama_start_now(*state, env, r);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(started->exe, (folder / "bin" / "llama-server").string());
}

// A server program on the search path serves when no path is set: the
// status names it, so the interface offers to start it, and a start with
// no program takes it. One without the right to run is not taken.
TEST_F(LlamaTest, WithNoPathSetTheServerOnTheSearchPathIsShownAndStarted) {
    const fs::path bin = root->dir.path() / "bin";
    const fs::path locked = root->dir.path() / "locked";
    fs::create_directories(bin);
    fs::create_directories(locked);
    fs::copy_file(standin(), bin / "llama-server");
    fs::copy_file(standin(), locked / "llama-server");
    // copy_file carries the permissions over, so the right to run has to be taken away explicitly.
    // Only reading and writing by the owner are left.
    fs::permissions(locked / "llama-server", fs::perms::owner_read | fs::perms::owner_write);
    LlamaStartRequest r = request();
    // Neither the request nor the record names a program, which leaves the search path as the
    // source.
    r.exe = std::nullopt;
    {
        // The block ends this override before the next one begins, so the two folders are never on
        // the search path together.
        qn::test_support::PathOverride path(locked);
        EXPECT_EQ(llama_status(*state, env).exe, "");
        auto refused = llama_start_now(*state, env, r);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "движок не указан: сперва пришлите путь к llama-server");
    }
    qn::test_support::PathOverride path(bin);
    // Looking up the program for the status starts nothing: exe is filled in while running is
    // still false.
    const LlamaStatus before = llama_status(*state, env);
    EXPECT_FALSE(before.running);
    EXPECT_EQ(before.exe, (bin / "llama-server").string());
    auto started = llama_start_now(*state, env, r);
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_TRUE(started->ours);
    EXPECT_EQ(started->exe, (bin / "llama-server").string());
    ASSERT_EQ(events("start").size(), 1u);
    EXPECT_TRUE(llama_status(*state, env).running);
    EXPECT_FALSE(llama_stop(*state, env.timing).running);
}

// The stand-in packed as the release archive of the test catalogue's
// engine, installed as a user's machine would, then started with no program
// set.
TEST_F(ToolsTest, InstalledServerStartsWhenNoProgramIsSet) {
    // The program lies two folders deep in the archive, beside a library. The install has to find
    // it there and return its full path, which is compared with exe below.
    const std::string archive = zip_archive(root->dir.path(), {{"build/bin/llama-server", qn::testing::read_file(QN_LLAMA_STANDIN)},
                                                               {"build/bin/libggml.so", "lib"}});
    fake->serve_file("/tools/llama.zip", fakes::FileRoute(archive));
    // The catalogue entry is made from the same bytes that the fake server hands out, so the
    // download matches what the entry describes.
    use_tool_catalog(ToolCatalog{test_tool("llama.zip", archive, {file_url("/tools/llama.zip")})});
    auto installed = tool_install_run(storage::storage_env(), "llama", [](auto...) {});
    ASSERT_TRUE(installed) << installed.error().message;
    root->put(kModelId, kWeights, "GGUF");

    // The state is new and holds no path, and the request names none either, so the installed
    // program is what the start has to find.
    LlamaState state;
    LlamaEnv env;
    const auto port = static_cast<std::uint16_t>(fakes::closed_port());
    auto started = llama_start_now(state, env, LlamaStartRequest{std::nullopt, kModelId, kWeights, port});
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_TRUE(started->ours);
    EXPECT_EQ(started->exe, *installed);
    EXPECT_FALSE(llama_stop(state).running);
}

}  // namespace
}  // namespace qn::ai::testing
