/*
 * Holds values that belong to the whole process. The text cells pair a release store with an
 * acquire load, so a reader gets either null or the finished string. The application context has
 * no such guard and must be installed before other threads read it.
 */
#include "app/lifecycle/records.h"

#include <mutex>
#include <optional>

namespace qn::app {

std::atomic<bool> app_exiting{false};
std::atomic<bool> window_focused{true};

namespace {

// A cell written once before other threads start; the flag publishes it.
struct OnceCell {
    std::once_flag once;
    std::string value;
    std::atomic<bool> set{false};

    void put(std::string v) {
        std::call_once(once, [&] {
            value = std::move(v);
            set.store(true, std::memory_order_release);
        });
    }
    // Null until put has finished, so callers must check; afterwards the pointer stays valid,
    // since value is not written again.
    const std::string* get() const { return set.load(std::memory_order_acquire) ? &value : nullptr; }
};

OnceCell identifier_cell;
OnceCell browser_args_cell;

std::optional<config::AppContext> installed_context;

}  // namespace

const config::AppContext& install_app_context(config::AppContext context) {
    installed_context.emplace(std::move(context));
    return *installed_context;
}

// The optional is dereferenced unchecked, so install_app_context must have run first.
const config::AppContext& app_context() { return *installed_context; }

void set_configured_identifier(std::string identifier) { identifier_cell.put(std::move(identifier)); }
const std::string* configured_identifier() { return identifier_cell.get(); }

void set_effective_browser_args(std::string args) { browser_args_cell.put(std::move(args)); }
const std::string* effective_browser_args() { return browser_args_cell.get(); }

}  // namespace qn::app
