#pragma once
// The review commands that exist only with --automation: putting the account
// key into the credential store, and one call of the review service the way
// every review command makes it, so that the end-to-end tests see the
// service client, the key header and the structured error from the page.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/dispatch/command_args.h"
#include "app/dispatch/dispatch.h"
#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"

namespace qn::app {

struct SetAccountKeyArgs {
    std::string key;
    static constexpr auto fields = std::tuple{arg("key", &SetAccountKeyArgs::key)};
};

struct FbCallArgs {
    std::string method;
    std::string path;
    std::optional<std::vector<std::vector<std::string>>> query;  // [name, value] pairs in their order
    std::optional<base::json::Value> body;
    std::optional<std::string> idem;
    static constexpr auto fields =
        std::tuple{arg("method", &FbCallArgs::method), arg("path", &FbCallArgs::path), arg("query", &FbCallArgs::query),
                   arg("body", &FbCallArgs::body), arg("idem", &FbCallArgs::idem)};
};

struct FbRunJobArgs {
    std::string kind;  // "dl" (id "v:<n>" or "a:<n>") or "up" (the job id)
    std::string id;    // a download's item key, "v:<id>" or "a:<id>"
    static constexpr auto fields = std::tuple{arg("kind", &FbRunJobArgs::kind), arg("id", &FbRunJobArgs::id)};
};

struct FbRunMsgJobArgs {
    std::string job;
    static constexpr auto fields = std::tuple{arg("job", &FbRunMsgJobArgs::job)};
};

// One turn of the queued message `job` as the engine would take it (the
// engine itself comes later): the service's answer or the job's error.
fb::FbResult<base::json::Value> test_run_msg_job(const FbRunMsgJobArgs& args, fb::FbState* state,
                                                 const fb::KeySource& key = fb::account_key_source());

fb::FbResult<void> test_set_account_key(const SetAccountKeyArgs& args);

// The key through the frame (so "fb_off" while the exchange is off), the call,
// then the event "test-call" {path, ok} through the state's sink when there is
// one. Answers the reply's JSON value, or the call's error.
fb::FbResult<base::json::Value> test_fb_call(const FbCallArgs& args, fb::FbState* state,
                                             const fb::KeySource& key = fb::account_key_source());

// One turn of one queued job through the store's context, as the engine
// would run it: {outcome "done"|"later"|"stuck", code}. "bad_request" for an
// unknown kind or a malformed id.
fb::FbResult<base::json::Value> test_fb_run_job(const FbRunJobArgs& args, fb::FbState* state,
                                                const fb::KeySource& key = fb::account_key_source());

struct FbEngineHoldArgs {
    bool hold = false;
    static constexpr auto fields = std::tuple{arg("hold", &FbEngineHoldArgs::hold)};
};

// The rows above (automation only), and qn_test_fb_engine_hold, which keeps
// wake-ups from starting the engine while tests drive job turns themselves.
void add_review_test_commands(CommandTable& table);

}  // namespace qn::app
