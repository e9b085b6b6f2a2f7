#pragma once
// Rows of the review commands. Their bodies answer fb::FbResult<T>; the
// failure becomes the shell's review error here, so that the review code
// never reaches up into the dispatcher. Every failure of such a row rejects
// with the object {code, data, http, message}, whatever the row's name (the
// automation rows use the same form); only a missing or malformed argument
// is refused with the dispatcher's text before the body runs.
//
//     table.add(review_task<FbThreadArgs, base::json::Value>("fb_thread_read", fb_thread_read));
//     table.add(review_main<NoArgs, base::json::Value>("fb_queue", [] { return fb_queue(); }));
#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/dispatch/dispatch.h"
#include "app/dispatch/reply.h"
#include "base/runtime.h"
#include "fb/api/fb_error.h"

namespace qn::app {

ReviewError review_error_of(const fb::FbError& error);

template <class T>
ReviewResult<T> review_result(fb::FbResult<T> outcome) {
    if (!outcome) return std::unexpected(review_error_of(outcome.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*outcome);
    }
}

namespace detail {

platform::CommandReply review_internal(std::string_view why);

template <class Args, class T, class Body>
platform::CommandReply run_review_body(Body& body, const Args& args) {
    try {
        fb::FbResult<T> outcome = body(args);
        return reply_of(review_result(std::move(outcome)), FailureForm::review);
    } catch (const std::exception& e) {
        return review_internal(e.what());
    } catch (...) {
        return review_internal("unknown exception");
    }
}

// A task row waits on the service and on store files: it runs on the
// blocking pool so that the workers answering other commands stay free.
template <class Args, class T, class Body>
CommandRunner review_runner(Body body, bool blocking) {
    return [body = std::move(body), blocking](const CommandContext& context, ReplyOnce reply) mutable {
        auto args = arguments_or_refuse<Args>(context, reply, Roads<Args>{});
        if (!args) return;
        if (!blocking) return reply(run_review_body<Args, T>(body, *args));
        auto work = [body, args = std::move(*args), reply]() mutable { reply(run_review_body<Args, T>(body, args)); };
        if (!base::Runtime::global().spawn_blocking(std::move(work))) reply(review_internal("task was cancelled"));
    };
}

// A body of NoArgs may be written without them.
template <class Args, class Body>
auto review_body(Body body) {
    if constexpr (std::is_same_v<Args, NoArgs> && std::is_invocable_v<Body&>) {
        return [body = std::move(body)](const NoArgs&) mutable { return body(); };
    } else {
        return body;
    }
}

}  // namespace detail

template <class Args, class T, class Body>
CommandSpec review_task(std::string_view name, Body body) {
    return {name, CommandThread::task, detail::review_runner<Args, T>(detail::review_body<Args>(std::move(body)), true)};
}

// The short review commands that answer on the main thread; their bodies
// must not wait on the network.
template <class Args, class T, class Body>
CommandSpec review_main(std::string_view name, Body body) {
    return {name, CommandThread::main, detail::review_runner<Args, T>(detail::review_body<Args>(std::move(body)), false)};
}

}  // namespace qn::app
