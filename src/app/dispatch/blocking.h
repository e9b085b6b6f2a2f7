#pragma once
// Commands whose bodies block (child processes, downloads) answer through a
// completion from the runtime's blocking pool, so that the workers which
// answer the other commands are never held by them.
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/dispatch/dispatch.h"
#include "base/runtime.h"

namespace qn::app {

namespace detail {

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<base::Result<T>> : std::true_type {};

}  // namespace detail

// Runs `work` on the blocking pool and answers its value (a plain value or a
// Result<R>) through `done`; a throw or a refused start answers an error,
// its description after `failed` (a command's own words for a task that did
// not run through).
template <class R, class Work>
void on_blocking_pool(Completion<R> done, Work work, std::string_view failed = {}) {
    auto task = [done, work = std::move(work), failed = std::string(failed)]() mutable {
        try {
            if constexpr (detail::is_result<std::invoke_result_t<Work&>>::value) {
                done(work());
            } else {
                done(base::Result<R>(work()));
            }
        } catch (const std::exception& e) {
            done(base::fail(failed + e.what()));
        } catch (...) {
            done(base::fail(failed + "unknown exception"));
        }
    };
    if (!base::Runtime::global().spawn_blocking(std::move(task))) {
        done(base::fail(std::string(failed) + "task was cancelled"));
    }
}

}  // namespace qn::app
