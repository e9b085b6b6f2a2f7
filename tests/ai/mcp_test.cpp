/*
 * Checks the MCP client from its parsing helpers up to whole exchanges over HTTP. The helper tests
 * feed in addresses, bodies and JSON replies directly. The exchange tests script a fake server
 * with results, errors, statuses or sessions, run mcp_probe or mcp_call, and compare the outcome,
 * in places also the bodies or session headers the fake recorded. What is set on a fake stays
 * until it is replaced, and its record grows over successive commands, so the order of steps
 * within a test matters.
 */
#include "ai/mcp.h"

#include <gtest/gtest.h>

#include "ai/test_json.h"
#include "fakes/fake_chat.h"
#include "net/settings.h"

namespace qn::ai {
namespace {

using fakes::FakeMcpServer;
using testing::parse;

TEST(Mcp, EndpointTable) {
    struct Case {
        const char* address;
        const char* endpoint;
    };
    for (const Case c : {Case{" http://h:1/ ", "http://h:1/mcp"}, Case{"http://h/mcp/", "http://h/mcp"},
                         Case{"http://h/MCP", "http://h/MCP/mcp"}, Case{"http://h/messages", "http://h/messages"},
                         Case{"http://h/rpc//", "http://h/rpc"}, Case{"  ", ""}, Case{"//", ""}}) {
        EXPECT_EQ(mcp_endpoint_url(c.address), c.endpoint) << c.address;
    }
}

TEST(Mcp, ReplyBodies) {
    EXPECT_EQ(*mcp_parse_reply(" {\"a\":1} \n"), parse(R"({"a":1})"));
    // In an event stream, a data line that is not JSON is passed over and the later one that
    // parses is the reply; CRLF line ends and blanks around the value do no harm.
    EXPECT_EQ(*mcp_parse_reply("event: message\r\nid: 1\r\ndata: nope\r\ndata:  {\"b\":2} \r\n\r\n"), parse(R"({"b":2})"));
    EXPECT_EQ(*mcp_parse_reply("data: [1]"), parse("[1]"));
    std::string long_body;
    // Each x and ы pair is 2 characters but 3 bytes in UTF-8, which tells a cut by characters from
    // a cut by bytes. The error quotes 160 characters, that is 80 pairs or 80 * 3 = 240 bytes.
    for (int i = 0; i < 500; ++i) long_body += i % 2 ? "ы" : "x";
    auto failed = mcp_parse_reply(long_body);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "сервер MCP ответил не JSON-ом: " + long_body.substr(0, 80 * 3));
}

TEST(Mcp, ToolListAndResultText) {
    const auto tools = mcp_tools_from_reply(parse(R"({"result":{"tools":[
        {"name":"echo","description":"Повтор","inputSchema":{"type":"object","properties":{"m":{"type":"string"}}}},
        {"name":5}, "x", {"name":"","description":7}]}})"));
    // Of the four entries, the one with a numeric name and the one that is a bare string are
    // dropped; an empty name is still a string, so that entry stays.
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].description, "Повтор");
    EXPECT_EQ(tools[1].name, "");
    // A tool without a schema gets that of an object with no properties, so later code can count
    // on an object being there.
    EXPECT_EQ(tools[1].inputSchema, parse(R"({"type":"object","properties":{}})"));
    EXPECT_TRUE(mcp_tools_from_reply(parse(R"({"result":{}})")).empty());

    struct Case {
        const char* reply;
        const char* text;  // a failure's text when ok is false
        bool ok;
    };
    // A tool that reports isError still yields a value, with the failure told in its text; a
    // JSON-RPC error yields a failed result. Parts are joined by line breaks, an image leaves a
    // placeholder, and audio, untyped or textless parts are skipped. If nothing remains, the text
    // is "готово", or a stock description when isError is set.
    const Case cases[] = {
        {R"({"result":{"content":[{"type":"text","text":"один"},{"type":"image","data":"AA"},{"type":"audio"},{"type":"text","text":"два"}]}})",
         "один\n[сервер вернул изображение — оно не передано в чат]\nдва", true},
        {R"({"result":{"content":[]}})", "готово", true},
        {R"({"result":{"content":[],"isError":true}})", "Ошибка инструмента: инструмент сообщил об ошибке без описания", true},
        {R"({"result":{"content":[{"type":"text","text":"нет файла"}],"isError":true}})", "Ошибка инструмента: нет файла", true},
        {R"({"error":{"code":-32602,"message":"Unknown tool"}})", "Unknown tool", false},
        {R"({"result":{"content":[{"text":"без типа"},{"type":"text"}]}})", "готово", true},
    };
    for (const auto& c : cases) {
        auto r = mcp_tool_result_text(parse(c.reply));
        ASSERT_EQ(r.has_value(), c.ok) << c.reply;
        EXPECT_EQ(c.ok ? *r : r.error().message, c.text) << c.reply;
    }
}

// Each TEST_P below runs twice, with the fake answering once as plain JSON and once as an event
// stream.
class McpFake : public ::testing::TestWithParam<FakeMcpServer::Form> {};

TEST_P(McpFake, ProbeAndCallInBothBodyForms) {
    FakeMcpServer server;
    server.form(GetParam());
    server.result("tools/list", R"({"tools":[{"name":"echo","description":"Повтор","inputSchema":{"type":"object"}},
                                            {"name":"bare"}]})");
    server.result("tools/call", R"({"content":[{"type":"text","text":"эхо: привет"}]})");
    McpProbeResult probe = mcp_probe(server.base_url() + "/");
    EXPECT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.server, "fake-mcp");
    ASSERT_EQ(probe.tools.size(), 2u);
    EXPECT_EQ(probe.tools[1].inputSchema, parse(R"({"properties":{},"type":"object"})"));

    auto text = mcp_call(server.base_url(), "echo", parse(R"({"message":"привет"})"));
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "эхо: привет");

    const std::string version(net::app_version());
    // Each command opens with its own initialize, so two commands give four bodies: ids 1 and 2
    // for the probe, then 1 and 3 for the call. The fake gives no session here, and no initialized
    // notification is sent. The comparison is by exact text, so the sorted order of the keys
    // counts too.
    const std::vector<std::string> want = {
        R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"QN Veduzade","version":")" +
            version + R"("},"protocolVersion":"2024-11-05"}})",
        R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})",
        R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"QN Veduzade","version":")" +
            version + R"("},"protocolVersion":"2024-11-05"}})",
        R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"message":"привет"},"name":"echo"}})",
    };
    EXPECT_EQ(server.received(), want);
}

TEST_P(McpFake, SessionOfInitializeIsSentBackWithinOneCommand) {
    FakeMcpServer server;
    server.form(GetParam());
    server.session("sess-1");
    server.result("tools/list", R"({"tools":[{"name":"echo"}]})");
    server.result("tools/call", R"({"content":[{"type":"text","text":"эхо"}]})");
    McpProbeResult probe = mcp_probe(server.base_url());
    EXPECT_TRUE(probe.ok) << probe.error;
    ASSERT_EQ(probe.tools.size(), 1u);
    // Changing the id between the commands shows that the call uses the one from its own
    // initialize and not the one the probe was given.
    server.session("sess-2");
    auto text = mcp_call(server.base_url(), "echo", parse("{}"));
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "эхо");

    // Initialize goes without a header; the notification and the request
    // carry the id that this command's own initialize gave.
    const std::vector<std::string> sessions = {"", "sess-1", "sess-1", "", "sess-2", "sess-2"};
    EXPECT_EQ(server.sessions_sent(), sessions);
    const auto bodies = server.received();
    ASSERT_EQ(bodies.size(), 6u);
    // It has no id member, which in JSON-RPC marks a notification. Each command sends three
    // bodies, so the notifications stand at 1 and 4.
    EXPECT_EQ(bodies[1], R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(bodies[4], bodies[1]);
}

INSTANTIATE_TEST_SUITE_P(Forms, McpFake, ::testing::Values(FakeMcpServer::Form::json, FakeMcpServer::Form::sse));

TEST(Mcp, ErrorsOfTheServer) {
    FakeMcpServer server;
    // A JSON-RPC error in initialize stops the probe but not the call.
    server.rpc_error("initialize", -32600, "версия не та");
    McpProbeResult probe = mcp_probe(server.base_url());
    EXPECT_FALSE(probe.ok);
    EXPECT_EQ(probe.error, "версия не та");
    server.rpc_error("tools/call", -32602, "Unknown tool: x");
    auto call = mcp_call(server.base_url(), "x", parse("{}"));
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error().message, "Unknown tool: x");
    // One request from the probe, which stopped at initialize, and two from the call, which went
    // on to tools/call after the same error.
    EXPECT_EQ(server.received().size(), 3u);

    // A server without serverInfo still lists; a failing list keeps the name.
    server.result("initialize", R"({"protocolVersion":"2024-11-05"})");
    server.result("tools/list", R"({"tools":[{"name":"a"}]})");
    probe = mcp_probe(server.base_url());
    EXPECT_TRUE(probe.ok);
    EXPECT_EQ(probe.server, "");
    server.result("initialize", R"({"serverInfo":{"name":"имя"}})");
    server.rpc_error("tools/list", -1, "список закрыт");
    probe = mcp_probe(server.base_url());
    EXPECT_FALSE(probe.ok);
    EXPECT_EQ(probe.server, "имя");
    EXPECT_EQ(probe.error, "список закрыт");

    // The body holds a well-formed JSON-RPC error, yet the HTTP status decides the message and
    // "inner" is not shown.
    server.status(500, R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"inner"}})");
    probe = mcp_probe(server.base_url());
    EXPECT_EQ(probe.error, "сервер MCP ответил 500 Internal Server Error");
    call = mcp_call(server.base_url(), "x", parse("{}"));
    EXPECT_EQ(call.error().message, "сервер MCP ответил 500 Internal Server Error");

    // Both commands refuse a blank address, each with its own wording.
    EXPECT_EQ(mcp_call("  ", "x", parse("{}")).error().message, "адрес сервера MCP не задан");
    probe = mcp_probe(" ");
    EXPECT_EQ(probe.error, "адрес не задан");
    const std::string closed = "http://127.0.0.1:" + std::to_string(fakes::closed_port());
    EXPECT_TRUE(mcp_probe(closed).error.starts_with("нет связи с сервером MCP: "));
}

TEST(Mcp, SessionIdsThatAreNotSentBack) {
    struct Case {
        std::string header;
        bool kept;
    };
    // Kept ids are 1 to 1024 visible ASCII characters: 1024 pass, 1025 do not. Blanks, control
    // characters and Cyrillic are refused, since a line break, for one, would end the header and
    // begin another. The NUL case passes its length of 4 because a plain literal would stop before
    // the NUL.
    const std::vector<Case> cases = {
        {"9f1c-AZ_~!", true},       {std::string(1024, 'a'), true}, {std::string(1025, 'a'), false},
        {"", false},                {"two words", false},           {"tab\there", false},
        {"line\r\nX-Evil: 1", false}, {"ид", false},                  {std::string("nul\0", 4), false},
    };
    for (const auto& c : cases) EXPECT_EQ(mcp_session_id(c.header).has_value(), c.kept) << c.header;

    // A refused id is not echoed: the stateful server then refuses the list.
    FakeMcpServer server;
    server.session("bad id");
    McpProbeResult probe = mcp_probe(server.base_url());
    EXPECT_FALSE(probe.ok);
    EXPECT_EQ(probe.error, "сервер MCP ответил 400 Bad Request");
    // Two requests, initialize and the list, both without a header: with the id refused, the
    // notification is not sent either.
    EXPECT_EQ(server.sessions_sent(), (std::vector<std::string>{"", ""}));
}

// The listener never answers: an end at all is the bound's.
TEST(Mcp, SilentServerEndsWithinTheBound) {
    fakes::SilentListener silent;
    McpCallOptions options;
    options.bound = std::chrono::milliseconds(800);
    auto r = mcp_call("http://127.0.0.1:" + std::to_string(silent.port()), "x", parse("{}"), options);
    ASSERT_FALSE(r);
    // A timeout is reported with the same opening words as a refused connection; what follows them
    // is left open.
    EXPECT_TRUE(r.error().message.starts_with("нет связи с сервером MCP: ")) << r.error().message;
}

}  // namespace
}  // namespace qn::ai
