#pragma once
// The MCP client: JSON-RPC 2.0 by plain HTTP POST. A probe or a call is one
// short conversation; a session the server assigns lives only as long as it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json.h"

namespace qn::ai {

struct McpTool {
    std::string name;
    std::string description;
    base::json::Value inputSchema;
    static constexpr auto fields = std::tuple{base::field("name", &McpTool::name),
                                              base::field("description", &McpTool::description),
                                              base::field("inputSchema", &McpTool::inputSchema)};
};

struct McpProbeResult {
    bool ok = false;
    std::string server;
    std::vector<McpTool> tools;
    std::string error;
    static constexpr auto fields = std::tuple{base::field("ok", &McpProbeResult::ok),
                                              base::field("server", &McpProbeResult::server),
                                              base::field("tools", &McpProbeResult::tools),
                                              base::field("error", &McpProbeResult::error)};
};

// A server that accepts and never answers must not hold the command.
inline constexpr std::chrono::seconds mcp_request_bound{60};

std::string mcp_endpoint_url(std::string_view address);
base::json::Value mcp_initialize_params();
// The compact request body, members in byte order.
std::string mcp_request_body(std::string_view method, std::uint32_t id, const base::json::Value& params);
base::Result<base::json::Value> mcp_parse_reply(std::string_view body);
std::optional<McpTool> mcp_tool_list_parse(const base::json::Value& element);
std::vector<McpTool> mcp_tools_from_reply(const base::json::Value& reply);
base::Result<std::string> mcp_tool_result_text(const base::json::Value& reply);

struct McpCallOptions {
    std::stop_token stop;
    std::chrono::milliseconds bound = mcp_request_bound;
};

// The session id a server's initialize answer gave, when it may be sent
// back: visible ASCII only and bounded, so it cannot smuggle a header in.
std::optional<std::string> mcp_session_id(std::string_view header);

// These block for the network: call them from the blocking pool.
//
// One probe's or call's requests to one endpoint. The streamable-HTTP
// transport makes a client return the session id that initialize assigned;
// a server that assigns none gets no header.
class McpConversation {
public:
    McpConversation(std::string endpoint, const McpCallOptions& options) : endpoint_(std::move(endpoint)), options_(options) {}
    base::Result<base::json::Value> request(std::string_view method, std::uint32_t id, const base::json::Value& params);
    // initialize, then (only inside a session) the initialized notification
    // that a stateful server waits for before it serves anything else.
    base::Result<base::json::Value> initialize();
    const std::string& session() const { return session_; }

private:
    struct Answer;
    base::Result<Answer> post(std::string body);

    std::string endpoint_;
    McpCallOptions options_;
    std::string session_;
};

// A single request outside any session.
base::Result<base::json::Value> mcp_rpc(std::string_view endpoint, std::string_view method, std::uint32_t id,
                                        const base::json::Value& params, const McpCallOptions& options = {});
McpProbeResult mcp_probe(std::string_view base_url, const McpCallOptions& options = {});
base::Result<std::string> mcp_call(std::string_view base_url, std::string_view name, const base::json::Value& args,
                                   const McpCallOptions& options = {});

}  // namespace qn::ai
