/*
 * Turns a named request into exactly one reply. The table finds the entry, whose runner reads the
 * payload, fills the arguments and calls the body, either on the calling thread or in a task on a
 * lane or the runtime. Each copy of the reply handle shares one state, so refusals, results,
 * exceptions and dropped calls all compete for the same single answer.
 */
#include "app/dispatch/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/runtime.h"
#include "base/serial_lane.h"
#include "base/text.h"

namespace qn::app {

struct ReplyOnce::State {
    std::string name;
    platform::Responder respond;
    std::atomic<bool> answered{false};

    State(std::string command, platform::Responder responder)
        : name(std::move(command)), respond(std::move(responder)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    // Runs when the last copy of the handle goes, including one held by a completion that was
    // dropped without being called, so the caller still hears back.
    ~State() {
        if (!answered.load()) respond(reject_text("command " + name + " ended without an answer"));
    }
};

ReplyOnce::ReplyOnce(std::string name, platform::Responder respond)
    : state_(std::make_shared<State>(std::move(name), std::move(respond))) {}

void ReplyOnce::operator()(platform::CommandReply reply) const {
    // The atomic exchange lets one caller through even when two threads answer at once; the later
    // reply is discarded.
    if (state_->answered.exchange(true)) return;
    state_->respond(std::move(reply));
}

SharedStates& shared_states() {
    static SharedStates states;
    return states;
}

namespace detail {

ParsedPayload parse_payload(const platform::CommandRequest& request, bool body_taken) {
    ParsedPayload out;
    // A body that no argument takes wins over the argument text, which is then not even parsed.
    if (request.body && !body_taken) {
        out.bytes = true;
        return out;
    }
    if (request.args_json.empty()) return out;
    auto parsed = base::json::parse(request.args_json);
    if (!parsed) {
        out.refusal = parsed.error().message;
        return out;
    }
    out.value = std::move(*parsed);
    return out;
}

bool payload_or_refuse(const CommandContext& context, const ReplyOnce& reply, bool takes_body, bool body_is_map,
                       std::string_view body_key, ParsedPayload& payload, bool& body_taken) {
    const BodyKind kind = body_kind(context.request());
    // The kind must match the declared argument: a single text sent to a command that takes a map
    // is not taken, and goes on as a bytes payload.
    body_taken = takes_body && (body_is_map ? kind == BodyKind::texts : kind == BodyKind::text);
    payload = parse_payload(context.request(), body_taken);
    if (payload.refusal) {
        reply(reject_text(*payload.refusal));
        return false;
    }
    if (body_taken && payload.value.is_object()) {
        payload.value[std::string(body_key)] =
            body_is_map ? base::json::Value::object() : base::json::Value(std::string());
    }
    return true;
}

void refuse(const ReplyOnce& reply, const std::string& text) { reply(reject_text(text)); }

void refuse_body(const CommandContext& context, const ReplyOnce& reply, std::string_view body_key,
                 const std::string& why) {
    // The encoding message is compared word for word with the one check_body_text gives, and
    // passes through bare. Changing one text alone would wrap it as an invalid argument.
    reply(reject_text(why == "stream did not contain valid UTF-8" ? why
                                                                   : invalid_args_text(body_key, context.name(), why)));
}

base::Result<void> check_body_text(std::string_view body) {
    if (!base::text::is_valid_utf8(body)) return base::fail("stream did not contain valid UTF-8");
    return {};
}

}  // namespace detail

CommandSpec raw_command(std::string_view name, CommandThread thread, RawBody body) {
    return {name, thread, [body = std::move(body)](const CommandContext& context, ReplyOnce reply) {
                reply(body(context.request()));
            }};
}

CommandTable& CommandTable::add(CommandSpec spec) {
    const std::size_t n = spec.name.size();
    if (n < shortest_command_name || n > longest_command_name || !spec.run) {
        std::fprintf(stderr, "command table: bad entry %.*s\n", static_cast<int>(n), spec.name.data());
        std::abort();
    }
    // The key owns its bytes, but the entry's name stays a view into the caller's text, which must
    // outlive the table. Moving the entry leaves that view intact, so the message below can still
    // print it.
    std::string key(spec.name);
    if (!specs_.emplace(std::move(key), std::move(spec)).second) {
        std::fprintf(stderr, "command table: %.*s registered twice\n", static_cast<int>(n), spec.name.data());
        std::abort();
    }
    return *this;
}

const CommandSpec* CommandTable::find(std::string_view name) const {
    if (name.size() < shortest_command_name || name.size() > longest_command_name) return nullptr;
    auto it = specs_.find(name);
    return it == specs_.end() ? nullptr : &it->second;
}

namespace {

// Runs the entry; whatever it throws becomes its answer.
void run_guarded_command(const CommandSpec& spec, const CommandContext& context, const ReplyOnce& reply) {
    // A body may throw after it has answered; the reply made here is then ignored.
    try {
        spec.run(context, reply);
    } catch (const std::exception& e) {
        reply(reject(base::Error{e.what()}, failure_form_of(spec.name)));
    } catch (...) {
        reply(reject(base::Error{"command " + std::string(spec.name) + " failed"}, failure_form_of(spec.name)));
    }
}

}  // namespace

bool dispatch_command(const CommandTable& table, platform::CommandRequest request, platform::Responder respond,
                      base::Runtime& runtime, const SharedStates& states) {
    take_body_as_args(request);
    const CommandSpec* spec = table.find(request.name);
    if (spec == nullptr) {
        respond(reject_text("Command " + request.name + " not found"));
        return false;
    }
    ReplyOnce reply(request.name, std::move(respond));
    if (spec->thread == CommandThread::main) {
        // The context points at this call's local request, so a body that answers later must not
        // keep it past its own return.
        const CommandContext context(request, states);
        run_guarded_command(*spec, context, reply);
        return true;
    }
    // The task owns the request but only points at the entry and the shared states, so both must
    // outlive it. It is mutable because a body may move the raw body out through the context.
    auto task = [spec, &states, reply, request = std::move(request)]() mutable {
        const CommandContext context(request, states);
        run_guarded_command(*spec, context, reply);
    };
    const bool started = spec->lane != nullptr ? spec->lane->post(std::move(task)) : runtime.spawn(std::move(task));
    // The handle kept here holds the shared state alive, so a refused task gets this text rather
    // than the one for a dropped call. The result stays true, since it tells only that the name
    // was known.
    if (!started) reply(reject_text("the program is shutting down"));
    return true;
}

}  // namespace qn::app
