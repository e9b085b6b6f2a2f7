// The test-only commands are in the table of a run with --automation and
// unknown to every other run, which refuses them by name.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/dispatch/command_table.h"
#include "app/dispatch/dispatch.h"
#include "base/runtime.h"
#include "platform/host.h"

namespace qn::app {
namespace {

TEST(AutomationTable, TestOnlyCommandsExistOnlyWithAutomation) {
    for (const char* name : {"qn_test_crash", "qn_test_echo", "qn_test_tray", "qn_test_fb_call", "qn_test_set_account_key",
                             "qn_test_fb_run_job", "qn_test_fb_run_msg_job", "qn_test_fb_engine_hold"}) {
        EXPECT_NE(command_table(true).find(name), nullptr) << name;
        EXPECT_EQ(command_table(false).find(name), nullptr) << name;
    }
    base::Runtime runtime{base::Runtime::Options{1, 1}};
    SharedStates states;
    platform::CommandRequest request;
    request.name = "qn_test_crash";
    request.args_json = R"({"where":"signal"})";
    // An unknown name is answered inside the call.
    std::optional<platform::CommandReply> reply;
    EXPECT_FALSE(dispatch_command(command_table(false), std::move(request),
                                  [&](platform::CommandReply r) { reply = std::move(r); }, runtime, states));
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->ok);
    EXPECT_EQ(reply->json, R"("Command qn_test_crash not found")");
}

}  // namespace
}  // namespace qn::app
