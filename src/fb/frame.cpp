/*
 * Holds the one process-wide review state and builds, per call, what a command needs from it.
 * create_fb_state publishes the state under a mutex, and fb_state reads the atomic pointer without
 * one. A call context is built in a fixed order: state present, exchange not switched off, key
 * fetched, emitter made; the first failure is returned and the later steps do not run. Events go
 * from the emitter through emit_fb_event to the sink as JSON text.
 */
#include "fb/frame.h"

#include <memory>

#include "fb/api/account_key.h"
#include "fb/engine_hooks.h"
#include "fb/store/prefs.h"
#include "fb/store/store_files.h"

namespace qn::fb {

void WakeSignal::give() {
    {
        std::lock_guard lock(mutex_);
        permit_ = true;
    }
    // Notified after the lock is released, so the woken thread does not at once block on the
    // mutex.
    changed_.notify_one();
}

bool WakeSignal::wait_for(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before sleeping, so an earlier permit returns at once, and spurious
    // wake-ups are ignored. After two give() calls the first wait succeeds and a second one waits
    // out its bound.
    if (!changed_.wait_for(lock, bound, [this] { return permit_; })) return false;
    permit_ = false;
    return true;
}

namespace {

std::mutex state_mutex;
// Set once and kept to the end of the process: commands and the engine hold
// plain pointers to it, so it is never freed.
std::atomic<FbState*> the_state{nullptr};

}  // namespace

FbState& create_fb_state(std::filesystem::path folder, EventSink sink) {
    std::lock_guard lock(state_mutex);
    // Tested under the mutex, so two racing callers cannot both make a state; a later call's
    // folder and sink are dropped.
    if (FbState* made = the_state.load()) return *made;
    auto* made = new FbState(std::move(folder), std::move(sink));
    the_state.store(made);
    return *made;
}

FbState* fb_state() { return the_state.load(); }

void emit_fb_event(const EventSink& sink, std::string_view kind, base::json::Value payload) {
    if (!sink) return;
    if (payload.is_object()) payload["type"] = std::string(kind);
    try {
        sink(std::string(kFbEvent), base::json::write(payload));
    } catch (...) {
        // A page that is gone or a sink that fails loses the event, nothing more.
    }
}

KeySource account_key_source() {
    return [] { return account_key(); };
}

FbResult<FbState*> review_store_state(FbState* state) {
    if (state == nullptr) return std::unexpected(fb_error(kNetOther));
    return state;
}

FbResult<void> check_exchange_on(const std::filesystem::path& folder) {
    auto prefs = load_prefs(folder);
    if (!prefs) return std::unexpected(fb_error(kDiskIo));
    if (prefs->off_at) return std::unexpected(fb_error(kFbOff));
    return {};
}

FbResult<FbContext> review_client_context(const FbState& state, const KeySource& key) {
    if (auto on = check_exchange_on(state.folder); !on) return std::unexpected(std::move(on.error()));
    auto fetched = key();
    // Asked for after the off check, so a switched-off exchange fetches no key.
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    // A copy of the sink, so that the emitter outlives nothing it needs.
    Emitter emit = [sink = state.sink](std::string_view kind, base::json::Value payload) {
        emit_fb_event(sink, kind, std::move(payload));
    };
    return FbContext{std::move(*fetched), state.folder, std::move(emit)};
}

FbResult<FbContext> store_client_context(FbState* state, const KeySource& key) {
    auto present = review_store_state(state);
    if (!present) return std::unexpected(std::move(present.error()));
    return review_client_context(**present, key);
}

FbResult<std::string> service_key_or_off(const FbState* state, const KeySource& key) {
    if (state != nullptr) {
        if (auto on = check_exchange_on(state->folder); !on) return std::unexpected(std::move(on.error()));
    }
    return key();
}

void wake_engine(const FbState* state) {
    if (state == nullptr) return;
    auto hooks = engine_hooks();
    if (hooks && hooks->wake) hooks->wake();
}

void wake_engine() { wake_engine(fb_state()); }

}  // namespace qn::fb
