/*
 * Runs numbered tasks on the calling thread and on extra threads beside it. The lanes share an
 * atomic counter, which hands out each index once, and a flag that makes them stop after a
 * failure. Exceptions from a task become errors, since one leaving a thread would end the program.
 * Failures are read only after the extra threads have joined.
 */
#include "base/lanes.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

namespace qn::base {

namespace {

Result<void> guarded(const std::function<Result<void>(std::size_t)>& task, std::size_t i) {
    try {
        return task(i);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unknown failure");
    }
}

}  // namespace

Result<void> run_in_lanes(std::size_t count, std::size_t lanes, const std::function<Result<void>(std::size_t)>& task) {
    std::vector<std::optional<Error>> failures(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto lane = [&] {
        for (;;) {
            if (failed.load()) return;
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            if (auto done = guarded(task, i); !done) {
                // Needs no lock: each slot belongs to the one lane that drew its index.
                failures[i] = std::move(done.error());
                failed = true;
            }
        }
    };
    std::vector<std::jthread> others;
    // Three tasks with 8 lanes start 2 extra threads; with 0 lanes the caller still does all the
    // work.
    const std::size_t extra = std::min(lanes, count) > 1 ? std::min(lanes, count) - 1 : 0;
    for (std::size_t k = 0; k < extra; ++k) {
        try {
            others.emplace_back(lane);
        } catch (...) {
            break;  // no thread to be had: the running lanes share the rest
        }
    }
    lane();
    others.clear();  // joins
    for (auto& f : failures) {
        if (f) return std::unexpected(std::move(*f));
    }
    return {};
}

}  // namespace qn::base
