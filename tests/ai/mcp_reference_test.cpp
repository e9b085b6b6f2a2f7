// The reference MCP server from npm as a second, real peer: started in its
// streamable-HTTP mode on a free loopback port.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "ai/mcp.h"
#include "fakes/fake_service.h"
#include "net/http_request.h"

namespace qn::ai {
namespace {

namespace fs = std::filesystem;

const fs::path server_script = fs::path(QN_SOURCE_DIR) / "e2e/node_modules/@modelcontextprotocol/server-everything/dist/index.js";

// Owns one Node child process for the life of the object. The constructor returns right after the
// fork, when nothing listens yet, so a caller has to get true from ready() before its first real
// request.
class ReferenceServer {
public:
    explicit ReferenceServer(unsigned port) : port_(port) {
        // The child only makes async-signal-safe calls before exec.
        ::setenv("PORT", std::to_string(port).c_str(), 1);
        // Built before the fork: allocating memory in the child is not async-signal-safe, so the
        // child just passes the finished characters on.
        const std::string script = server_script.string();
        const int null_fd = ::open("/dev/null", O_WRONLY);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
            ::execlp("node", "node", script.c_str(), "streamableHttp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(null_fd);
        ::unsetenv("PORT");
    }
    ~ReferenceServer() {
        // After a failed fork pid_ is -1, and kill(pid_) would then mean kill(-1), which signals
        // every process this user may signal.
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        ::kill(pid_, SIGTERM);
        // Reaps the child, so no zombie is left and the destructor returns once node has ended.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // Waits (bounded) until the port answers HTTP.
    bool ready() const {
        // With the port refusing at once, 150 tries 100 ms apart last about 15 s; with each probe
        // running into its 500 ms timeout, about 90 s.
        for (int i = 0; i < 150; ++i) {
            net::HttpRequest probe;
            probe.url = url() + "/mcp";
            probe.total_timeout = std::chrono::milliseconds(500);
            if (net::send(probe)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    unsigned port_;
    pid_t pid_ = -1;
};

TEST(McpReference, RealServerListsAndCallsToolsWithinItsSession) {
    // Both halves are needed: the script can be installed on a machine where node itself does not
    // run.
    if (!fs::exists(server_script) || std::system("node --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the reference MCP server is not installed (npm ci in e2e/)";
    }
    ReferenceServer server(fakes::closed_port());
    ASSERT_TRUE(server.ready());

    // It assigns a session in its event-stream initialize answer and refuses
    // anything else sent without it: a lone request shows the refusal.
    auto lone = mcp_rpc(mcp_endpoint_url(server.url()), "tools/list", 2, base::json::Value::object());
    ASSERT_FALSE(lone);
    EXPECT_EQ(lone.error().message, "сервер MCP ответил 400 Bad Request");

    McpProbeResult probe = mcp_probe(server.url());
    ASSERT_TRUE(probe.ok) << probe.error;
    EXPECT_EQ(probe.server, "mcp-servers/everything");
    // The search projects each tool to its name; the check against end() must come before the
    // dereference below.
    const auto echo = std::ranges::find(probe.tools, std::string("echo"), &McpTool::name);
    ASSERT_NE(echo, probe.tools.end());
    EXPECT_EQ(echo->inputSchema["properties"]["message"]["type"], "string");
    EXPECT_NE(std::ranges::find(probe.tools, std::string("get-tiny-image"), &McpTool::name), probe.tools.end());

    // The address here already ends in /mcp/, while the next call gives the bare base: both have
    // to reach the same endpoint.
    auto call = mcp_call(server.url() + "/mcp/", "echo", base::json::Value{{"message", "привет"}});
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(*call, "Echo: привет");
    auto picture = mcp_call(server.url(), "get-tiny-image", base::json::Value::object());
    ASSERT_TRUE(picture) << picture.error().message;
    EXPECT_EQ(*picture,
              "Here's the image you requested:\n[сервер вернул изображение — оно не передано в чат]\n"
              "The image above is the MCP logo.");
}

}  // namespace
}  // namespace qn::ai
