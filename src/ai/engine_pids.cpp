/*
 * Keeps one process-wide list of running engines behind a mutex, and ends them at shut-down from a
 * copy, so registering is not blocked while the waits last.
 */
#include "ai/engine_pids.h"

#include <algorithm>
#include <mutex>

namespace qn::ai {
namespace {

struct EnginePids {
    std::mutex mutex;
    std::vector<base::ChildHandle> engines;
};

// Built on first use, which C++ makes safe between threads.
EnginePids& engine_list() {
    static EnginePids list;
    return list;
}

}  // namespace

void engine_pid_register(const base::ChildHandle& engine) {
    auto& list = engine_list();
    std::lock_guard lock(list.mutex);
    list.engines.push_back(engine);
}

void engine_pid_unregister(const base::ChildHandle& engine) {
    auto& list = engine_list();
    std::lock_guard lock(list.mutex);
    std::erase(list.engines, engine);
}

std::vector<base::ChildHandle> engine_pids() {
    auto& list = engine_list();
    std::lock_guard lock(list.mutex);
    return list.engines;
}

void end_image_engines(std::chrono::milliseconds wait) {
    const auto engines = engine_pids();
    for (const auto& engine : engines) (void)engine.kill();
    // One deadline for all: with 3000 ms, if the first engine takes 2000, the second gets 1000;
    // later ones may get zero.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (const auto& engine : engines) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        (void)engine.wait_for(std::max(left, std::chrono::milliseconds(0)));
    }
}

}  // namespace qn::ai
