#pragma once
// The command dispatcher: one table of the program's own commands, matched by
// exact name, each run on the main thread inside the call or as a task on the
// runtime's workers, each call answered exactly once.
//
// Declaring a command (see command_args.h for the argument record):
//
//     // Result<T>, Result<void> (null), ReviewResult<T> or a plain value.
//     base::Result<base::json::Value> job_peek(const JobPeekArgs& args);
//     table.add(main_command<JobPeekArgs>("job_peek", job_peek));
//
//     // The body may take the context: the whole request and shared states.
//     table.add(task_command<UploadArgs>("upload_chunk",
//         [](const UploadArgs& a, const CommandContext& c) { return upload(a, c.request()); }));
//
//     // A body that answers later calls its completion exactly once, from
//     // any thread; it must not block a pool thread while it waits.
//     void job_claim(JobClaimArgs args, Completion<base::json::Value> done);
//     table.add(task_command_later<JobClaimArgs, base::json::Value>("job_claim", job_claim));
//
//     // A body that reads the request itself and makes its own reply.
//     table.add(raw_command("qn_test_echo", CommandThread::task, test_echo));
//
// A body may also be written without the arguments when Args is NoArgs:
// `main_command<NoArgs>("bench_on", [] { return true; })`.
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "app/dispatch/command_args.h"
#include "app/dispatch/reply.h"
#include "base/error.h"
#include "base/json.h"
#include "platform/host.h"

namespace qn::base {
class Runtime;
}

namespace qn::app {

enum class CommandThread { main, task };

// Every name in the table has this many bytes; no other length can match.
inline constexpr std::size_t shortest_command_name = 7;
inline constexpr std::size_t longest_command_name = 28;

// Process-wide states the bodies share (Jobs, Aborts, ...). Registered during
// start-up, before the window can send its first command; read-only after.
class SharedStates {
public:
    template <class T>
    void put(std::shared_ptr<T> state) {
        states_[std::type_index(typeid(T))] = std::move(state);
    }
    // Null when no state of that type was registered.
    template <class T>
    T* find() const {
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    // The state with shared ownership, for holders that outlive a command.
    template <class T>
    std::shared_ptr<T> shared() const {
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

SharedStates& shared_states();

// What a body can reach besides its arguments.
class CommandContext {
public:
    CommandContext(const platform::CommandRequest& request, const SharedStates& states)
        : request_(&request), states_(&states) {}
    std::string_view name() const { return request_->name; }
    // The whole request: raw body and headers included.
    const platform::CommandRequest& request() const { return *request_; }
    template <class T>
    T* state() const {
        return states_->find<T>();
    }

private:
    const platform::CommandRequest* request_;
    const SharedStates* states_;
};

// The one reply of a call; a second call is ignored, and a call whose every
// copy is dropped unanswered answers "command {name} ended without an answer".
class ReplyOnce {
public:
    ReplyOnce(std::string name, platform::Responder respond);
    void operator()(platform::CommandReply reply) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The completion of a body that answers later.
template <class T>
using Completion = std::function<void(base::Result<T>)>;

// A table entry: the body with its argument reading, type-erased.
using CommandRunner = std::function<void(const CommandContext&, ReplyOnce)>;

struct CommandSpec {
    std::string_view name;
    CommandThread thread = CommandThread::task;
    CommandRunner run;
};

namespace detail {

// Parses the payload: a bytes payload when the call has a body; an empty
// argument text counts as null.
struct ParsedPayload {
    base::json::Value value;
    bool bytes = false;
    std::optional<std::string> refusal;  // the argument text is not JSON
    Payload view() const { return bytes ? Payload{} : Payload{&value}; }
};
ParsedPayload parse_payload(const platform::CommandRequest& request);

template <class Args, class Body>
auto call_body(Body& body, const Args& args, const CommandContext& context) {
    if constexpr (std::is_invocable_v<Body&, const Args&, const CommandContext&>) {
        return body(args, context);
    } else if constexpr (std::is_invocable_v<Body&, const Args&>) {
        return body(args);
    } else if constexpr (std::is_same_v<Args, NoArgs> && std::is_invocable_v<Body&, const CommandContext&>) {
        return body(context);
    } else {
        static_assert(std::is_same_v<Args, NoArgs> && std::is_invocable_v<Body&>,
                      "a body takes (args[, context]); with NoArgs also (context) or ()");
        return body();
    }
}

template <class Args, class R, class Body, class Outcome = base::Result<R>>
void call_later(Body& body, Args args, const CommandContext& context, std::function<void(Outcome)> done) {
    if constexpr (std::is_invocable_v<Body&, Args, const CommandContext&, std::function<void(Outcome)>>) {
        body(std::move(args), context, std::move(done));
    } else {
        static_assert(std::is_invocable_v<Body&, Args, std::function<void(Outcome)>>,
                      "a later body takes (args[, context], completion)");
        body(std::move(args), std::move(done));
    }
}

// The arguments of a call, or the refusal already answered (nothing then).
template <class Args>
std::optional<Args> arguments_or_refuse(const CommandContext& context, const ReplyOnce& reply) {
    ParsedPayload payload = parse_payload(context.request());
    if (payload.refusal) {
        reply(reject_text(*payload.refusal));
        return std::nullopt;
    }
    auto args = decode_args<Args>(payload.view(), context.name());
    if (!args) {
        reply(reject_text(args.error().message));
        return std::nullopt;
    }
    return std::move(*args);
}

// The refusal texts come first, then the body; a body that throws is
// answered with the exception's text.
template <class Args, class Body>
CommandRunner now_runner(Body body) {
    return [body = std::move(body)](const CommandContext& context, ReplyOnce reply) mutable {
        auto args = arguments_or_refuse<Args>(context, reply);
        if (!args) return;
        reply(reply_of(call_body<Args>(body, *args, context), failure_form_of(context.name())));
    };
}

template <class Args, class R, class Body, class Outcome = base::Result<R>>
CommandRunner later_runner(Body body) {
    return [body = std::move(body)](const CommandContext& context, ReplyOnce reply) mutable {
        auto args = arguments_or_refuse<Args>(context, reply);
        if (!args) return;
        const FailureForm form = failure_form_of(context.name());
        // Converted on the thread that completes.
        std::function<void(Outcome)> done = [reply, form](Outcome outcome) { reply(reply_of(outcome, form)); };
        call_later<Args, R, Body, Outcome>(body, std::move(*args), context, std::move(done));
    };
}

}  // namespace detail

template <class Args, class Body>
CommandSpec main_command(std::string_view name, Body body) {
    return {name, CommandThread::main, detail::now_runner<Args>(std::move(body))};
}

template <class Args, class Body>
CommandSpec task_command(std::string_view name, Body body) {
    return {name, CommandThread::task, detail::now_runner<Args>(std::move(body))};
}

template <class Args, class R, class Body>
CommandSpec main_command_later(std::string_view name, Body body) {
    return {name, CommandThread::main, detail::later_runner<Args, R>(std::move(body))};
}

template <class Args, class R, class Body>
CommandSpec task_command_later(std::string_view name, Body body) {
    return {name, CommandThread::task, detail::later_runner<Args, R>(std::move(body))};
}

// A task body that answers later and rejects with a JSON value of its own.
template <class Args, class Body>
CommandSpec task_command_later_json(std::string_view name, Body body) {
    using Outcome = std::expected<base::json::Value, base::json::Value>;
    return {name, CommandThread::task, detail::later_runner<Args, base::json::Value, Body, Outcome>(std::move(body))};
}

using RawBody = std::function<platform::CommandReply(const platform::CommandRequest&)>;
CommandSpec raw_command(std::string_view name, CommandThread thread, RawBody body);

// The fixed set of commands. Names must be 7 to 28 bytes and unique: a
// table that breaks this is a build mistake and stops the program.
class CommandTable {
public:
    CommandTable& add(CommandSpec spec);
    const CommandSpec* find(std::string_view name) const;
    std::size_t size() const { return specs_.size(); }

private:
    std::map<std::string, CommandSpec, std::less<>> specs_;
};

// Answers the call exactly once: "Command {name} not found" for a name
// outside the table (and then returns false); a main-thread command runs and
// answers before the call returns; a task command is started on `runtime`.
bool dispatch_command(const CommandTable& table, platform::CommandRequest request, platform::Responder respond,
                      base::Runtime& runtime, const SharedStates& states = shared_states());

}  // namespace qn::app
