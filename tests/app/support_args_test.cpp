// The support commands' arguments through the real command table, the way
// the page sends them: each refusal comes before the command runs, and a
// command without an account key answers before any request.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "base/runtime.h"
#include "support/support_rules.h"
#include "table_call.h"

namespace qn::app::support_args_test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class SupportArguments : public ::testing::Test {
protected:
    // These hooks outlive a single test, so each one starts from an empty set and not from
    // whatever an earlier test installed.
    void SetUp() override { support::set_support_hooks({}); }

    // Takes the arguments as raw JSON text, so malformed shapes reach the command table unchanged.
    // The first member of the result tells success, the second is the value or the error.
    std::pair<bool, json> invoke(const std::string& name, const std::string& args) {
        platform::CommandRequest request;
        request.name = name;
        request.args_json = args;
        return testing::call_table(std::move(request), runtime, states, 10s);
    }

    base::Runtime runtime{base::Runtime::Options{2, 2}};
    SharedStates states;
};

TEST_F(SupportArguments, MalformedArgumentsAreRefusedWithTheShellsTexts) {
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    // An attachment may come as a pair or as an object, and each form has its own complaint: a
    // list of one is too short, an object lacks a named field. Numbers are not coerced, so "12" is
    // no integer and 1.5 is not rounded. An absent key and a key of the wrong type also read
    // differently. The argument names in the texts are the camelCase ones the page sends.
    const Case cases[] = {
        {"support_send", R"({"kind":"support","text":"x","attachments":[["image/png"]]})",
         "invalid args `attachments` for command `support_send`: invalid length 1, expected struct Attach with 2 elements"},
        {"support_send", R"({"kind":"support","text":"x","attachments":[{"mime":"image/png"}]})",
         "invalid args `attachments` for command `support_send`: missing field `data`"},
        {"support_send", R"({"text":"x"})",
         "invalid args `kind` for command `support_send`: command support_send missing required key kind"},
        {"support_reply", R"({"ticketId":"12","text":"x"})",
         "invalid args `ticketId` for command `support_reply`: invalid type: string \"12\", expected i64"},
        {"support_react", R"({"messageId":1.5})",
         "invalid args `messageId` for command `support_react`: invalid type: floating point `1.5`, expected i64"},
        {"support_react", R"({"messageId":1,"emoji":5})",
         "invalid args `emoji` for command `support_react`: invalid type: integer `5`, expected a string"},
        {"support_file_preview", R"({"id":"1","mime":"image/png"})",
         "invalid args `inlineSafe` for command `support_file_preview`: command support_file_preview missing required key inlineSafe"},
    };
    for (const Case& c : cases) {
        auto [ok, value] = invoke(c.command, c.args);
        EXPECT_FALSE(ok) << c.command << " " << c.args;
        // The reply is compared as a JSON string in full, so any change of wording in the argument
        // checks fails here.
        EXPECT_EQ(value, c.error) << c.command << " " << c.args;
    }
}

TEST_F(SupportArguments, WithoutAKeyEveryRequestAnswersNoKey) {
    // All arguments here are well formed, including the pair form of an attachment and a null
    // diag. The refusal therefore comes from the command itself and not from the argument checks
    // tested above.
    const std::pair<const char*, const char*> calls[] = {
        {"support_send", R"({"kind":"support","text":"x","attachments":[["image/png","QQ=="]],"diag":null})"},
        {"support_reply", R"({"ticketId":1,"text":"x"})"},
        {"support_inbox", "{}"},
        {"support_react", R"({"messageId":1,"emoji":"🙂"})"},
        {"support_delete", R"({"messageId":1})"},
        {"support_close", R"({"ticketId":1})"},
        {"account_email_delete", "{}"},
    };
    for (const auto& [command, args] : calls) {
        auto [ok, value] = invoke(command, args);
        EXPECT_FALSE(ok) << command;
        // A fixed code, the same for every command in the list, in place of a sentence.
        EXPECT_EQ(value, "support:no_key") << command;
    }
}

}  // namespace
}  // namespace qn::app::support_args_test
