// The assistant's wire commands through the program's real command table,
// their replies as the window receives them (member order included).
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include <gtest/gtest.h>

#include "common/path_override.h"

#include "app/dispatch/command_table.h"
#include "app/dispatch/dispatch.h"
#include "base/runtime.h"
#include "fakes/fake_chat.h"
#include "platform/gpu_adapters.h"

namespace qn::ai {
namespace {

namespace fs = std::filesystem;

// Turns the asynchronous command dispatch into a plain call that returns the reply. The runtime
// and the shared states last for one test, so successive calls in a test see the same states.
class WireCommands : public ::testing::Test {
protected:
    // {ok, the reply's JSON text}.
    std::pair<bool, std::string> call(const std::string& name, const std::string& args) {
        platform::CommandRequest request;
        request.name = name;
        request.args_json = args;
        std::mutex lock;
        std::condition_variable done;
        std::optional<platform::CommandReply> reply;
        app::dispatch_command(app::command_table(false), std::move(request),
                              [&](platform::CommandReply r) {
                                  // The reply may be delivered on another thread, so it is stored
                                  // under the lock that the waiting side also holds when it
                                  // checks.
                                  std::lock_guard guard(lock);
                                  reply = std::move(r);
                                  // Notifying while the lock is held keeps the waiter from
                                  // returning, and destroying the condition variable, before this
                                  // call is done.
                                  done.notify_all();
                              },
                              runtime, states);
        // The lock is taken only after dispatching, so a reply delivered within the dispatch call
        // itself would not deadlock.
        std::unique_lock guard(lock);
        // The predicate also covers a reply that came before the wait began.
        EXPECT_TRUE(done.wait_for(guard, std::chrono::seconds(30), [&] { return reply.has_value(); })) << name;
        // A failed EXPECT does not leave the function, so the empty reply has to be caught before
        // it is read.
        if (!reply) return {false, "no reply"};
        return {reply->ok, reply->json};
    }

    base::Runtime runtime{base::Runtime::Options{2, 2}};
    app::SharedStates states;
};

// A failed probe is still an answer with the full record: the failure shows in its "ok" and
// "error" members, with an empty model list.
TEST_F(WireCommands, LlmProbeListsModelsInOrder) {
    fakes::FakeChatServer server;
    // Only entries with a string id count, so five entries give two names, in the server's order.
    server.models(200, R"({"data":[{"id":"a"},{"object":"model"},{"id":5},"x",{"id":"b"}]})");
    EXPECT_EQ(call("llm_probe", R"({"baseUrl":")" + server.base_url() + R"(/v1/"})"),
              (std::pair<bool, std::string>{true, R"({"ok":true,"models":["a","b"],"error":""})"}));
    // A 200 whose body is not JSON still counts as a working server, just one with no models to
    // list.
    server.models(200, "<html>hi</html>", "text/html");
    EXPECT_EQ(call("llm_probe", R"({"baseUrl":")" + server.base_url() + R"("})").second,
              R"({"ok":true,"models":[],"error":""})");
    // The server's own error message wins over the status line; the empty 404 below falls back to
    // the status.
    server.models(401, R"({"error":{"message":"Invalid API key","type":"auth"}})");
    EXPECT_EQ(call("llm_probe", R"({"baseUrl":")" + server.base_url() + R"("})").second,
              R"({"ok":false,"models":[],"error":"Invalid API key"})");
    server.models(404, "", "text/plain");
    EXPECT_EQ(call("llm_probe", R"({"baseUrl":")" + server.base_url() + R"("})").second,
              R"({"ok":false,"models":[],"error":"сервер ответил 404 Not Found"})");
    // An answer that points elsewhere is reported, never followed.
    fakes::Answer moved(302, "", "text/plain");
    moved.headers.emplace_back("Location", "http://other.test/v1/models");
    server.service().answer("GET", "/v1/models", moved);
    EXPECT_EQ(call("llm_probe", R"({"baseUrl":")" + server.base_url() + R"("})").second,
              R"({"ok":false,"models":[],"error":"сервер ответил 302 Found"})");
    // The count before and after shows that an address of blanks and slashes is refused without
    // sending a request.
    const std::size_t before = server.service().received().size();
    EXPECT_EQ(call("llm_probe", R"({"baseUrl":" // "})").second, R"({"ok":false,"models":[],"error":"адрес не задан"})");
    EXPECT_EQ(server.service().received().size(), before);
    // The base address was given without /v1 in the latest requests, so the probe added it.
    EXPECT_EQ(server.service().received("/v1/models").back().path, "/v1/models");

    auto closed = call("llm_probe", R"({"baseUrl":"http://127.0.0.1:)" + std::to_string(fakes::closed_port()) + R"("})");
    EXPECT_EQ(closed.second, R"({"ok":false,"models":[],"error":"нет связи: по этому адресу никто не отвечает — )"
                             R"(сервер не запущен или слушает другой порт"})");
}

// The listener never answers: an answer at all is the probe's bound.
TEST_F(WireCommands, LlmProbeOfASilentServerEndsWithinItsBound) {
    fakes::SilentListener silent;
    auto r = call("llm_probe", R"({"baseUrl":"http://127.0.0.1:)" + std::to_string(silent.port()) + R"("})");
    // Only the start of the sentence is pinned. The probe has to give up within the 30 seconds
    // that call() waits, or "no reply" comes back and fails this check.
    EXPECT_TRUE(r.second.starts_with(R"({"ok":false,"models":[],"error":"нет связи: )")) << r.second;
}

using qn::test_support::PathOverride;

TEST_F(WireCommands, GpuInfoFromAFakeNvidiaSmi) {
    // mkdtemp writes the chosen name over the X letters, so this must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/qn-gpu-XXXXXX";
    const fs::path bin = ::mkdtemp(pattern);
    PathOverride path(bin);
    struct Case {
        const char* script;
        const char* reply;  // empty: the Vulkan adapters answer
    };
    // The card with the most memory wins, here 24576 out of 6144, 24576 and 8192, and on a tie the
    // later line does. A non-zero exit discards the output even when its line could be read.
    const Case cases[] = {
        {"echo '6144, NVIDIA GeForce RTX 2060'\necho '24576, NVIDIA RTX A5000'\necho '8192, Третья'\n",
         R"({"vram_mb":24576,"name":"NVIDIA RTX A5000","source":"nvidia-smi"})"},
        {"echo '8192, First'\necho '8192, Second'\n", R"({"vram_mb":8192,"name":"Second","source":"nvidia-smi"})"},
        {"echo '8192, Broken'\nexit 9\n", ""},
    };
    for (const auto& c : cases) {
        {
            // The stream is a temporary that closes at the end of the statement, which matters
            // because Linux refuses to run a file still open for writing. The script exits with 3
            // unless it gets the expected query, so a changed query fails the first two cases.
            std::ofstream(bin / "nvidia-smi") << "#!/bin/sh\n[ \"$1\" = --query-gpu=memory.total,name ] || exit 3\n"
                                              << c.script;
        }
        ::chmod((bin / "nvidia-smi").c_str(), 0755);
        auto [ok, reply] = call("gpu_info", "{}");
        EXPECT_TRUE(ok);
        if (*c.reply != '\0') {
            EXPECT_EQ(reply, c.reply);
        } else {
            // What the adapters report depends on the machine, so the check is only that the
            // failed tool is not named as the source.
            EXPECT_EQ(reply.find("nvidia-smi"), std::string::npos) << reply;
        }
    }
    fs::remove_all(bin);
}

TEST_F(WireCommands, GpuInfoWithoutNvidiaSmiPlansASoftwareAdapterForTheProcessor) {
    char pattern[] = "/tmp/qn-gpu-XXXXXX";
    const fs::path bin = ::mkdtemp(pattern);
    PathOverride path(bin);
    auto [ok, reply] = call("gpu_info", "");
    // Removed before the assertions, so that neither a failed ASSERT nor the early return leaves
    // the folder behind.
    fs::remove_all(bin);
    EXPECT_TRUE(ok);
    const auto adapters = platform::list_gpu_adapters();
    // The test asks the platform for the same adapter list and branches on it, so it holds on
    // machines with and without a Vulkan adapter.
    if (adapters.empty()) {
        EXPECT_EQ(reply, R"({"vram_mb":0,"name":"","source":""})");
        return;
    }
    ASSERT_TRUE(reply.starts_with(R"({"vram_mb":)")) << reply;
    // llvmpipe is Mesa's renderer on the processor: it has no video memory to plan with, so it
    // must be reported with 0 and marked as software.
    if (reply.find("llvmpipe") != std::string::npos) {
        EXPECT_TRUE(reply.starts_with(R"({"vram_mb":0,"name":"llvmpipe)")) << reply;
        EXPECT_TRUE(reply.ends_with(R"(","source":"vulkan-software"})")) << reply;
    }
}

// The documents' commands as the page calls them: the Word file written
// answers null, read back it answers its record in the declared member order.
TEST_F(WireCommands, AWordFileWrittenAndReadThroughTheTable) {
    char pattern[] = "/tmp/qn-docx-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const std::string path = (dir / "Отчёт.docx").string();
    EXPECT_EQ(call("docx_write", R"({"path":")" + path +
                                     R"(","doc":{"title":"Итоги","rows":[{"kind":"p","text":"Привет","level":0,)"
                                     R"("ordered":false,"data":""}]}})"),
              (std::pair<bool, std::string>{true, "null"}));
    // The title comes back as the first line: 5 letters, a line break and 6 letters make 12
    // characters, though the UTF-8 text takes more bytes.
    EXPECT_EQ(call("read_document", R"({"path":")" + path + R"("})"),
              (std::pair<bool, std::string>{true, R"({"text":"Итоги\nПривет","chars":12,"kind":"docx","pages":0})"}));
    // A row without its kind refuses the whole command, and the message names the missing member.
    auto [ok, refusal] = call("docx_write", R"({"path":")" + path + R"(","doc":{"rows":[{"text":"без вида"}]}})");
    EXPECT_FALSE(ok);
    EXPECT_NE(refusal.find("missing field `kind`"), std::string::npos) << refusal;
    // notes.txt was never created, so the extension is judged before the disk is touched. A
    // refusal is a bare JSON string, not a record.
    EXPECT_EQ(call("read_document", R"({"path":")" + (dir / "notes.txt").string() + R"("})"),
              (std::pair<bool, std::string>{false, R"("Формат .txt не поддержан: нужен PDF или .docx.")"}));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace qn::ai
