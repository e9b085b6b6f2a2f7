#pragma once
// OpenAI-style chat and MCP servers as loopback test doubles, on the plain
// HTTP mode of FakeService: scripted streams cut at any byte, whole JSON
// answers, error statuses, cut connections and silence.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_service.h"

namespace qn::fakes {

struct ChatScript {
    enum class Mode {
        pieces,  // the pieces as written, then the end of the body
        cut,     // the pieces, then the connection dropped mid-body
        silent,  // the pieces, then nothing until the client leaves
    };
    Mode mode = Mode::pieces;
    int status = 200;
    std::string content_type = "text/event-stream";
    std::vector<std::string> pieces;
    std::chrono::microseconds gap{0};  // between pieces

    // One JSON document (or any body) as a single piece.
    static ChatScript whole(int status, std::string body, std::string type = "application/json");
    // `body` cut into pieces of `size` bytes.
    static ChatScript split(std::string body, std::size_t size);
};

// Answers with the script; `closing` set ends a silent script's wait early.
void serve_script(const ChatScript& script, const std::shared_ptr<std::atomic<bool>>& closing, httplib::Response& res);

// "data: {json}\n\n" for each event; the last one without its blank line
// when `unfinished`.
std::string sse_body(const std::vector<std::string>& events, bool unfinished = false);

class FakeChatServer {
public:
    FakeChatServer();
    ~FakeChatServer();

    std::string base_url() const { return service_.base_url(); }
    void chat(ChatScript script);
    void models(int status, std::string body, std::string type = "application/json");
    // Each chat request body, in arrival order.
    std::vector<std::string> received() const;
    FakeService& service() { return service_; }

private:
    FakeService service_;
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
};

class FakeMcpServer {
public:
    enum class Form { json, sse };
    FakeMcpServer();
    ~FakeMcpServer();

    // "http://127.0.0.1:<port>"; the endpoint is that plus "/mcp".
    std::string base_url() const { return service_.base_url(); }
    void form(Form form);
    // The answer to one method: a JSON-RPC result, or an error object.
    void result(const std::string& method, std::string result_json);
    void rpc_error(const std::string& method, int code, std::string message);
    // Every request answered with this HTTP status and body.
    void status(int status, std::string body = "");
    // A stateful server: initialize assigns this session id; any other
    // request without it, or before the initialized notification, gets 400.
    // Empty (the default) is a stateless server.
    void session(std::string id);
    // Each request body, in arrival order.
    std::vector<std::string> received() const;
    // The session header of each request ("" when absent), in arrival order.
    std::vector<std::string> sessions_sent() const;

private:
    struct State;
    FakeService service_;
    std::shared_ptr<State> state_;
};

}  // namespace qn::fakes
