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
//
// Large texts may skip the JSON (see body_roads.h): a command declares the
// one text argument (or map of texts) its call may carry as the raw body,
// and that its text answer may go back as the response body:
//
//     table.add(task_command<WriteArgs>("write_kestrix_json", write, body_text<&WriteArgs::json>()));
//     table.add(task_command<NoArgs>("read_kestrix_json", read, text_reply<NoArgs>()));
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

#include "app/dispatch/body_roads.h"
#include "app/dispatch/command_args.h"
#include "app/dispatch/reply.h"
#include "base/error.h"
#include "base/json.h"
#include "platform/host.h"

namespace qn::base {
class Runtime;
class SerialLane;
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
    CommandContext(platform::CommandRequest& request, const SharedStates& states)
        : request_(&request), states_(&states) {}
    std::string_view name() const { return request_->name; }
    // The whole request: raw body and headers included.
    const platform::CommandRequest& request() const { return *request_; }
    // Moves the raw body out of the request (empty when there is none), so
    // that an argument takes it without a copy.
    std::string take_body() const {
        std::string body = request_->body ? std::move(*request_->body) : std::string();
        request_->body.reset();
        return body;
    }
    template <class T>
    T* state() const {
        return states_->find<T>();
    }

private:
    platform::CommandRequest* request_;
    const SharedStates* states_;
};

// The large-text roads of one command; by default none.
template <class Args>
struct Roads {
    // The argument a body marked "text" (or, for a map, "texts") stands for.
    std::string_view body_key;
    bool body_is_map = false;
    base::Result<void> (*fill_body)(Args&, std::string&&) = nullptr;
    // A text answer goes back as the body when the call asks "Qn-Reply: text".
    bool text_reply = false;
};

namespace detail {

template <class T>
struct member_of;
template <class Owner, class T>
struct member_of<T Owner::*> {
    using owner = Owner;
    using type = T;
};

template <class T>
concept TextMapArg = requires(TextMap texts) {
    { T::from_texts(std::move(texts)) } -> std::same_as<base::Result<T>>;
};

template <auto Member>
std::string_view key_of_member() {
    using Owner = typename member_of<decltype(Member)>::owner;
    std::string_view key;
    std::apply(
        [&](const auto&... field) {
            auto one = [&](const auto& f) {
                if constexpr (std::is_same_v<decltype(f.member), decltype(Member)>) {
                    if (f.member == Member) key = f.key;
                }
            };
            (one(field), ...);
        },
        Owner::fields);
    return key;
}

base::Result<void> check_body_text(std::string_view body);

}  // namespace detail

// The text argument `Member` (a std::string, or a map of texts: a type with
// `static Result<T> from_texts(TextMap)`) may come as the raw body.
template <auto Member>
Roads<typename detail::member_of<decltype(Member)>::owner> body_text() {
    using Owner = typename detail::member_of<decltype(Member)>::owner;
    using M = typename detail::member_of<decltype(Member)>::type;
    Roads<Owner> roads;
    roads.body_key = detail::key_of_member<Member>();
    if constexpr (std::is_same_v<M, std::string>) {
        roads.fill_body = [](Owner& args, std::string&& body) -> base::Result<void> {
            if (auto valid = detail::check_body_text(body); !valid) return valid;
            args.*Member = std::move(body);
            return {};
        };
    } else {
        static_assert(detail::TextMapArg<M>, "a body argument is a text or a map of texts");
        roads.body_is_map = true;
        roads.fill_body = [](Owner& args, std::string&& body) -> base::Result<void> {
            auto texts = unframe_texts(body);
            if (!texts) return std::unexpected(std::move(texts.error()));
            auto value = M::from_texts(std::move(*texts));
            if (!value) return std::unexpected(std::move(value.error()));
            args.*Member = std::move(*value);
            return {};
        };
    }
    return roads;
}

template <class Args>
Roads<Args> text_reply() {
    Roads<Args> roads;
    roads.text_reply = true;
    return roads;
}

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
    // A task that must keep its place behind the earlier calls of the lane
    // (writes of one file): it runs there, in the order of the calls.
    base::SerialLane* lane = nullptr;
};

namespace detail {

// Parses the payload: a bytes payload when the call has a body that no
// argument takes; an empty argument text counts as null.
struct ParsedPayload {
    base::json::Value value;
    bool bytes = false;
    std::optional<std::string> refusal;  // the argument text is not JSON
    Payload view() { return bytes ? Payload{} : Payload{&value}; }
};
ParsedPayload parse_payload(const platform::CommandRequest& request, bool body_taken = false);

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

// The halves of arguments_or_refuse that do not depend on the record, built
// once in dispatch.cpp rather than once per command. The payload of the call,
// with an empty stand-in for a body argument the call sends as its body
// (`body_taken` then); false when the refusal was answered.
bool payload_or_refuse(const CommandContext& context, const ReplyOnce& reply, bool takes_body, bool body_is_map,
                       std::string_view body_key, ParsedPayload& payload, bool& body_taken);
void refuse(const ReplyOnce& reply, const std::string& text);
void refuse_body(const CommandContext& context, const ReplyOnce& reply, std::string_view body_key,
                 const std::string& why);

// The arguments of a call, or the refusal already answered (nothing then).
// A body the command takes fills its argument after the others are read,
// so that every other refusal is the one the JSON form gives.
template <class Args>
std::optional<Args> arguments_or_refuse(const CommandContext& context, const ReplyOnce& reply,
                                        const Roads<Args>& roads) {
    ParsedPayload payload;
    bool body_taken = false;
    if (!payload_or_refuse(context, reply, roads.fill_body != nullptr, roads.body_is_map, roads.body_key, payload,
                           body_taken)) {
        return std::nullopt;
    }
    auto args = decode_args<Args>(payload.view(), context.name());
    if (!args) {
        refuse(reply, args.error().message);
        return std::nullopt;
    }
    if (body_taken) {
        if (auto filled = roads.fill_body(*args, context.take_body()); !filled) {
            refuse_body(context, reply, roads.body_key, filled.error().message);
            return std::nullopt;
        }
    }
    return std::move(*args);
}

template <class T>
struct is_text_answer : std::false_type {};
template <>
struct is_text_answer<std::string> : std::true_type {};
template <>
struct is_text_answer<std::optional<std::string>> : std::true_type {};
template <>
struct is_text_answer<TextMap> : std::true_type {};

// The reply, with a text answer as the response body when the call asked
// for it and the command allows it; everything else stays JSON.
template <class Outcome>
platform::CommandReply reply_on_road(Outcome outcome, FailureForm form, bool raw) {
    if constexpr (is_std_expected<Outcome>::value) {
        using V = typename Outcome::value_type;
        if constexpr (is_text_answer<V>::value) {
            if (raw && outcome) return raw_text_reply(std::move(*outcome));
        }
    }
    return reply_of(outcome, form);
}

// The refusal texts come first, then the body; a body that throws is
// answered with the exception's text.
template <class Args, class Body>
CommandRunner now_runner(Body body, Roads<Args> roads) {
    return [body = std::move(body), roads](const CommandContext& context, ReplyOnce reply) mutable {
        auto args = arguments_or_refuse<Args>(context, reply, roads);
        if (!args) return;
        const bool raw = roads.text_reply && wants_text_reply(context.request());
        reply(reply_on_road(call_body<Args>(body, *args, context), failure_form_of(context.name()), raw));
    };
}

template <class Args, class R, class Body, class Outcome = base::Result<R>>
CommandRunner later_runner(Body body, Roads<Args> roads) {
    return [body = std::move(body), roads](const CommandContext& context, ReplyOnce reply) mutable {
        auto args = arguments_or_refuse<Args>(context, reply, roads);
        if (!args) return;
        const FailureForm form = failure_form_of(context.name());
        const bool raw = roads.text_reply && wants_text_reply(context.request());
        // Converted on the thread that completes.
        std::function<void(Outcome)> done = [reply, form, raw](Outcome outcome) {
            reply(reply_on_road(std::move(outcome), form, raw));
        };
        call_later<Args, R, Body, Outcome>(body, std::move(*args), context, std::move(done));
    };
}

}  // namespace detail

template <class Args, class Body>
CommandSpec main_command(std::string_view name, Body body, Roads<Args> roads = {}) {
    return {name, CommandThread::main, detail::now_runner<Args>(std::move(body), roads)};
}

template <class Args, class Body>
CommandSpec task_command(std::string_view name, Body body, Roads<Args> roads = {}) {
    return {name, CommandThread::task, detail::now_runner<Args>(std::move(body), roads)};
}

template <class Args, class R, class Body>
CommandSpec main_command_later(std::string_view name, Body body, Roads<Args> roads = {}) {
    return {name, CommandThread::main, detail::later_runner<Args, R>(std::move(body), roads)};
}

template <class Args, class R, class Body>
CommandSpec task_command_later(std::string_view name, Body body, Roads<Args> roads = {}) {
    return {name, CommandThread::task, detail::later_runner<Args, R>(std::move(body), roads)};
}

// A task on `lane`: the calls run one at a time in the order they came.
template <class Args, class Body>
CommandSpec lane_command(std::string_view name, base::SerialLane& lane, Body body, Roads<Args> roads = {}) {
    CommandSpec spec = task_command<Args>(name, std::move(body), roads);
    spec.lane = &lane;
    return spec;
}

// A task body that answers later and rejects with a JSON value of its own.
template <class Args, class Body>
CommandSpec task_command_later_json(std::string_view name, Body body) {
    using Outcome = std::expected<base::json::Value, base::json::Value>;
    return {name, CommandThread::task,
            detail::later_runner<Args, base::json::Value, Body, Outcome>(std::move(body), Roads<Args>{})};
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
