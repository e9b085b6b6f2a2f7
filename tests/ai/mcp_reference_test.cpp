// The reference MCP server from npm as a second, real peer: started in its
// streamable-HTTP mode on a free loopback port.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

class ReferenceServer {
public:
    explicit ReferenceServer(unsigned port) : port_(port) {
        // The child only makes async-signal-safe calls before exec.
        ::setenv("PORT", std::to_string(port).c_str(), 1);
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
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // Waits (bounded) until the port answers HTTP.
    bool ready() const {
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

TEST(McpReference, RealServerAnswersInitializeAndInsistsOnItsSession) {
    if (!fs::exists(server_script) || std::system("node --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "the reference MCP server is not installed (npm ci in e2e/)";
    }
    ReferenceServer server(fakes::closed_port());
    ASSERT_TRUE(server.ready());

    // Its initialize answer comes as an event stream; the tool list and the
    // tool call, sent without the session header, are refused by status.
    auto init = mcp_rpc(mcp_endpoint_url(server.url()), "initialize", 1, mcp_initialize_params());
    ASSERT_TRUE(init) << init.error().message;
    EXPECT_EQ((*init)["result"]["serverInfo"]["name"], "mcp-servers/everything");

    McpProbeResult probe = mcp_probe(server.url());
    EXPECT_FALSE(probe.ok);
    EXPECT_EQ(probe.server, "mcp-servers/everything");
    EXPECT_EQ(probe.error, "сервер MCP ответил 400 Bad Request");
    auto call = mcp_call(server.url() + "/mcp/", "echo", base::json::Value{{"message", "привет"}});
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error().message, "сервер MCP ответил 400 Bad Request");
}

}  // namespace
}  // namespace qn::ai
