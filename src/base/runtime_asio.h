#pragma once
// Coroutines on the runtime: executors for asio::co_spawn, a cancellable
// sleep and a hop to the blocking pool.
#include <chrono>
#include <exception>
#include <stop_token>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "base/error.h"
#include "base/runtime.h"

namespace qn::base {

asio::any_io_executor worker_executor(Runtime& runtime = Runtime::global());
asio::any_io_executor blocking_executor(Runtime& runtime = Runtime::global());

// Starts a coroutine on the workers; an exception that leaves it is reported
// like any task failure.
void co_spawn_task(asio::awaitable<void> task, Runtime& runtime = Runtime::global());

// Waits `duration` on the coroutine's executor. True when the time passed,
// false when `stop` was requested first (at once if it already was).
asio::awaitable<bool> sleep_for(std::chrono::steady_clock::duration duration, std::stop_token stop);

namespace detail {
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

// The operation behind on_blocking, built outside any coroutine: g++ 12
// destroys the captures of a lambda written inside a co_await expression twice.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<R> blocking_operation(Runtime& runtime, F fn) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(R)>(
        [&runtime, fn = std::move(fn)](auto handler) mutable {
            asio::post(blocking_executor(runtime), [fn = std::move(fn), handler = std::move(handler),
                                                    slot = BlockingSlot(runtime)]() mutable {
                R answer = fail("blocking task failed");
                try {
                    answer = fn();
                } catch (const std::exception& e) {
                    answer = fail(e.what());
                } catch (...) {
                    answer = fail("unknown exception");
                }
                auto home = asio::get_associated_executor(handler);
                asio::dispatch(home, [handler = std::move(handler), answer = std::move(answer)]() mutable {
                    std::move(handler)(std::move(answer));
                });
            });
        },
        asio::use_awaitable);
}

}  // namespace detail

// Runs `fn` (returning a Result) on the blocking pool and resumes the
// coroutine with its answer; an exception becomes the error. When the runtime
// stops meanwhile, the coroutine is dropped with it.
template <class F>
auto on_blocking(F fn, Runtime& runtime = Runtime::global()) -> asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    static_assert(detail::is_result<R>::value, "on_blocking takes a function returning Result<T>");
    auto operation = detail::blocking_operation(runtime, std::move(fn));
    co_return co_await std::move(operation);
}

}  // namespace qn::base
