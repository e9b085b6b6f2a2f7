/*
 * Scripted chat and MCP servers for tests, both built on FakeService. The chat server streams a
 * ChatScript piece by piece and can then finish properly, break off or fall silent. The MCP server
 * answers JSON-RPC calls from a table of prepared members, as plain JSON or as an event stream,
 * and can insist on the session handshake. Tests change the answers while the server runs, so the
 * MCP state sits behind a mutex. The closing flag lets a silent chat reply end when its server is
 * destroyed.
 */
#include "fakes/fake_chat.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

namespace qn::fakes {

void serve_script(const ChatScript& script, const std::shared_ptr<std::atomic<bool>>& closing, httplib::Response& res) {
    res.status = script.status;
    // The position lives on the heap because the provider runs after this function has returned,
    // once per piece, and copies of it must share one count. Script and flag are captured by value
    // for the same reason.
    auto next = std::make_shared<std::size_t>(0);
    res.set_chunked_content_provider(script.content_type, [script, closing, next](std::size_t, httplib::DataSink& sink) {
        if (*next < script.pieces.size()) {
            if (*next > 0 && script.gap.count() > 0) std::this_thread::sleep_for(script.gap);
            const std::string& piece = script.pieces[(*next)++];
            // An empty piece writes nothing and counts as sent, leaving only its pause. When a
            // write fails, the false result ends the response.
            return piece.empty() || sink.write(piece.data(), piece.size());
        }
        // Returning false without done() leaves out the closing chunk, so the client sees a broken
        // transfer instead of a complete body.
        if (script.mode == ChatScript::Mode::cut) return false;
        if (script.mode == ChatScript::Mode::silent) {
            // Bounded, so a test that forgets to leave cannot hang the run.
            for (int i = 0; i < 3000 && !closing->load() && sink.is_writable(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        }
        sink.done();
        return true;
    });
}

ChatScript ChatScript::whole(int status, std::string body, std::string type) {
    ChatScript s;
    s.status = status;
    s.content_type = std::move(type);
    s.pieces.push_back(std::move(body));
    return s;
}

ChatScript ChatScript::split(std::string body, std::size_t size) {
    ChatScript s;
    // Cuts by bytes, regardless of lines or characters, so a client has to reassemble them: 10
    // bytes at size 4 give 4, 4 and 2. The size must be above zero, or the loop never advances. An
    // empty body gives no pieces.
    for (std::size_t at = 0; at < body.size(); at += size) s.pieces.push_back(body.substr(at, size));
    return s;
}

std::string sse_body(const std::vector<std::string>& events, bool unfinished) {
    std::string out;
    for (std::size_t i = 0; i < events.size(); ++i) {
        out += "data: " + events[i] + "\n";
        // A blank line ends an event. With `unfinished` the last one lacks it: "a" and "b" become
        // "data: a\n\ndata: b\n". An event must not contain a line break, as only its first line
        // gets the prefix.
        if (!(unfinished && i + 1 == events.size())) out += "\n";
    }
    return out;
}

FakeChatServer::FakeChatServer() : service_(FakeService::Options::plain()) {
    models(200, R"({"object":"list","data":[{"id":"local-model","object":"model"}]})");
    service_.answer("GET", "/props", Answer(200, R"({"default_generation_settings":{"n_ctx":4096}})"));
    chat(ChatScript::whole(200, sse_body({R"({"choices":[{"delta":{"content":"ok"}}]})", "[DONE]"}),
                           "text/event-stream"));
}

FakeChatServer::~FakeChatServer() {
    // Set before stopping, so that a silent reply leaves its loop within about 10 ms instead of
    // sitting out its 30 seconds.
    closing_->store(true);
    service_.stop();
}

void FakeChatServer::chat(ChatScript script) {
    service_.handle("POST", "/v1/chat/completions",
                    [script = std::move(script), closing = closing_](const httplib::Request&, httplib::Response& res) {
                        serve_script(script, closing, res);
                    });
}

void FakeChatServer::models(int status, std::string body, std::string type) {
    service_.answer("GET", "/v1/models", Answer(status, std::move(body), std::move(type)));
}

std::vector<std::string> FakeChatServer::received() const {
    std::vector<std::string> out;
    for (auto& r : service_.received("/v1/chat/completions")) out.push_back(std::move(r.body));
    return out;
}

// Shared by the server object and its request handler. Each access after construction holds the
// mutex, as requests arrive on other threads.
struct FakeMcpServer::State {
    std::mutex mutex;
    Form form = Form::json;
    std::map<std::string, std::string> answers;  // method: the "result" or "error" member text
    // Any value but 200 is sent for every request in place of a JSON-RPC answer.
    int status = 200;
    std::string status_body;
    // Empty means that no session is required and the handshake checks are skipped.
    std::string session;
    bool initialized = false;
};

FakeMcpServer::FakeMcpServer() : service_(FakeService::Options::plain()), state_(std::make_shared<State>()) {
    result("initialize", R"({"protocolVersion":"2024-11-05","capabilities":{"tools":{}},"serverInfo":{"name":"fake-mcp","version":"1"}})");
    result("tools/list", R"({"tools":[]})");
    result("tools/call", R"({"content":[]})");
    service_.handle("POST", "/mcp", [state = state_](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(state->mutex);
        if (state->status != 200) {
            res.status = state->status;
            res.set_content(state->status_body, "text/plain");
            return;
        }
        // With exceptions off, broken JSON gives a value that is not an object. The method is then
        // empty and the id null, which without a session ends in "Method not found".
        const auto request = nlohmann::json::parse(req.body, nullptr, false);
        const std::string method = request.is_object() ? request.value("method", "") : "";
        const auto id = request.is_object() && request.contains("id") ? request["id"] : nlohmann::json();
        // The order enforced is initialize, which hands out the id, then notifications/initialized
        // with that id, then everything else. A missing header reads as an empty string and so
        // never matches. Another initialize closes the gate again until the next notification.
        if (!state->session.empty()) {
            if (method == "initialize") {
                state->initialized = false;
                res.set_header("Mcp-Session-Id", state->session);
            } else if (req.get_header_value("Mcp-Session-Id") != state->session) {
                res.status = 400;
                res.set_content("Bad Request: Server not initialized", "text/plain");
                return;
            } else if (method == "notifications/initialized") {
                state->initialized = true;
                res.status = 202;
                return;
            } else if (!state->initialized) {
                res.status = 400;
                res.set_content("Received request before initialization was complete", "text/plain");
                return;
            }
        }
        auto it = state->answers.find(method);
        // The stored text is already a whole member, so the reply is put together as text: id 3
        // with an empty tool list gives {"jsonrpc":"2.0","id":3,"result":{"tools":[]}}. dump()
        // keeps the id's type, so a string id stays quoted.
        std::string reply = R"({"jsonrpc":"2.0","id":)" + id.dump() + ",";
        reply += it == state->answers.end() ? R"("error":{"code":-32601,"message":"Method not found"}})"
                                            : it->second + "}";
        res.status = 200;
        if (state->form == Form::sse) {
            res.set_content("event: message\r\ndata: " + reply + "\r\n\r\n", "text/event-stream");
        } else {
            res.set_content(reply, "application/json");
        }
    });
}

FakeMcpServer::~FakeMcpServer() { service_.stop(); }

void FakeMcpServer::form(Form form) {
    std::lock_guard lock(state_->mutex);
    state_->form = form;
}

void FakeMcpServer::result(const std::string& method, std::string result_json) {
    std::lock_guard lock(state_->mutex);
    // One line, so that the event-stream form carries it in one data line.
    state_->answers[method] = R"("result":)" + nlohmann::json::parse(result_json).dump();
}

void FakeMcpServer::rpc_error(const std::string& method, int code, std::string message) {
    std::lock_guard lock(state_->mutex);
    // Stored under the same key as a result, so whichever was set last for a method wins.
    // rpc_error travels with HTTP status 200, unlike status().
    state_->answers[method] = R"("error":)" + nlohmann::json{{"code", code}, {"message", message}}.dump();
}

void FakeMcpServer::status(int status, std::string body) {
    std::lock_guard lock(state_->mutex);
    state_->status = status;
    state_->status_body = std::move(body);
}

void FakeMcpServer::session(std::string id) {
    std::lock_guard lock(state_->mutex);
    // Leaves `initialized` as it is; only the handshake changes that. An empty id turns the checks
    // off.
    state_->session = std::move(id);
}

std::vector<std::string> FakeMcpServer::sessions_sent() const {
    std::vector<std::string> out;
    for (auto& r : service_.received("/mcp")) {
        auto it = r.headers.find("mcp-session-id");
        // Requests without the header are kept as empty strings, so entry i here belongs to entry
        // i of received().
        out.push_back(it == r.headers.end() ? "" : it->second);
    }
    return out;
}

std::vector<std::string> FakeMcpServer::received() const {
    std::vector<std::string> out;
    for (auto& r : service_.received("/mcp")) out.push_back(std::move(r.body));
    return out;
}

}  // namespace qn::fakes
