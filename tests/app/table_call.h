/*
 * Turns the callback style of dispatch_command into a blocking call: the callback stores the reply
 * under a mutex and wakes the caller, which waits for a bounded time and parses the JSON.
 */
#pragma once
// One call through the program's real command table, the way the window
// makes it, waited for: its reply as {ok, value-or-error}.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch/command_table.h"
#include "app/dispatch/dispatch.h"
#include "base/runtime.h"

namespace qn::app::testing {

inline std::pair<bool, nlohmann::json> call_table(platform::CommandRequest request, base::Runtime& runtime,
                                                  const SharedStates& states,
                                                  std::chrono::seconds bound = std::chrono::seconds(30)) {
    std::mutex lock;
    std::condition_variable done;
    std::optional<platform::CommandReply> reply;
    // Copied first, because the request is moved away before the name is needed in the failure
    // message.
    const std::string name = request.name;
    dispatch_command(command_table(false), std::move(request),
                     [&](platform::CommandReply r) {
                         std::lock_guard guard(lock);
                         reply = std::move(r);
                         // Notifying under the lock keeps the caller from returning and destroying
                         // the condition variable during the call.
                         done.notify_all();
                     },
                     runtime, states);
    std::unique_lock guard(lock);
    // The predicate also covers a reply that arrived before the wait began.
    EXPECT_TRUE(done.wait_for(guard, bound, [&] { return reply.has_value(); })) << name;
    if (!reply) return {false, "no reply"};
    return {reply->ok, nlohmann::json::parse(reply->json)};
}

}  // namespace qn::app::testing
