// The Blender commands through the program's command table: the bridge's
// answer and its failure as an object, the port rule, the chosen path.
#include <gtest/gtest.h>

#include "app/dispatch/dispatch.h"
#include "desktop/blend.h"
#include "desktop/bridge_peer.h"
#include "table_call.h"

namespace qn::blender_commands_test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using app::SharedStates;

// Runs the Blender commands by name through call_table, with a runtime and a state store built
// anew for each test. SetUp puts a BlendState into the store before any command is invoked. The
// invoke helper turns a name and JSON arguments into a request and returns the success flag with
// the JSON value, which the tests compare with what the bridge peer received or what BlendState
// holds.
class BlenderCommands : public ::testing::Test {
protected:
    void SetUp() override { states.put(std::make_shared<desktop::BlendState>()); }
    std::pair<bool, json> invoke(const std::string& name, const json& args) {
        platform::CommandRequest request;
        request.name = name;
        request.args_json = args.dump();
        return app::testing::call_table(std::move(request), runtime, states, 30s);
    }
    base::Runtime runtime{base::Runtime::Options{2, 2}};
    SharedStates states;
};

TEST_F(BlenderCommands, TheBridgeAnswersARefusalAsSuccessAndAFailureAsAnObject) {
    qn::testing::BridgePeer peer({{R"({"status":"error","message":"нельзя"})"}}, false);
    auto [ok, value] = invoke("blender_bridge_call", {{"port", peer.port()}, {"type", "execute_code"}, {"params", json::array()}});
    // The flag tells that the bridge was reached and answered; its refusal shows only as "ok":
    // false inside the value.
    EXPECT_TRUE(ok);
    EXPECT_EQ(value, (json{{"ok", false}, {"result", nullptr}, {"message", "нельзя"}}));
    // The params went in as an empty array and reach the bridge as an empty object.
    EXPECT_EQ(peer.request(), R"({"params":{},"type":"execute_code"})");

    const std::uint16_t closed = qn::testing::closed_port();
    auto [failed, error] = invoke("blender_bridge_call", {{"port", closed}, {"type", "get_bridge_info"}, {"params", json::object()}});
    EXPECT_FALSE(failed);
    EXPECT_EQ(error["kind"], "closed");
    // rfind with position 0 matches only at the start, so the text after this prefix is left open.
    EXPECT_EQ(error["message"].get<std::string>().rfind("порт " + std::to_string(closed) + " закрыт", 0), 0u);

    // 70000 is above 65535, the highest port, and this refusal is a plain string, not an object
    // with a kind.
    auto [refused, why] = invoke("blender_bridge_call", {{"port", 70000}, {"type", "x"}, {"params", json::object()}});
    EXPECT_FALSE(refused);
    EXPECT_TRUE(why.is_string());
    EXPECT_NE(why.get<std::string>().find("70000"), std::string::npos) << why;
}

TEST_F(BlenderCommands, TheChosenPathIsKeptUntilClearedWithNull) {
    auto& state = *states.find<desktop::BlendState>();
    EXPECT_EQ(invoke("blend_set_path", {{"path", " /opt/b/blender "}}), (std::pair<bool, json>{true, nullptr}));
    // The surrounding spaces are kept: the path is stored untrimmed.
    EXPECT_EQ(state.chosen(), " /opt/b/blender ");
    EXPECT_TRUE(invoke("blend_set_path", {{"path", nullptr}}).first);
    EXPECT_EQ(state.chosen(), std::nullopt);
}

}  // namespace
}  // namespace qn::blender_commands_test
