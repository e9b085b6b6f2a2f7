#pragma once
// The frame every review command and the review engine work in: the one
// process-wide state that exists once the store folder is made, the call
// context built per call (the account key and the event emitter), the two
// errors the frame itself gives ("net:other" without the store, "fb_off"
// while the exchange is switched off) and the engine's wake-up.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/json.h"
#include "fb/api/fb_error.h"

namespace qn::fb {

// The event every review payload travels as.
inline constexpr std::string_view kFbEvent = "fb-event";
inline constexpr std::string_view kNetOther = "net:other";
inline constexpr std::string_view kFbOff = "fb_off";

// Where events leave the process: the event's name and its JSON text. The
// start-up points it at the page.
using EventSink = std::function<void(const std::string& name, const std::string& payload_json)>;

// A wake-up that keeps one permit: given while nobody waits, it ends the next
// wait at once; several given meanwhile count as one.
class WakeSignal {
public:
    void give();
    // Whether a permit was taken (and used up) before `bound` passed.
    bool wait_for(std::chrono::milliseconds bound);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool permit_ = false;
};

struct FbState {
    FbState(std::filesystem::path store_folder, EventSink event_sink)
        : folder(std::move(store_folder)), sink(std::move(event_sink)) {}
    FbState(const FbState&) = delete;
    FbState& operator=(const FbState&) = delete;

    const std::filesystem::path folder;
    const EventSink sink;
    WakeSignal wake;
    std::atomic<bool> online{false};   // the interface has activated the exchange
    std::atomic<bool> running{false};  // an engine task exists
};

// Made by the start-up once the store folder exists, and only then; a second
// call keeps the first state (it is never replaced) and returns it.
FbState& create_fb_state(std::filesystem::path folder, EventSink sink);
// The process's state; null until the start-up made it, and for the whole
// run when the store folder could not be made.
FbState* fb_state();

// Sends one review event: an object payload gets `type` = kind (replacing
// its own), any other payload goes as it is. A sink that fails is ignored.
void emit_fb_event(const EventSink& sink, std::string_view kind, base::json::Value payload);

// The emitter a call context carries; may be copied into background work.
using Emitter = std::function<void(std::string_view kind, base::json::Value payload)>;

struct FbContext {
    std::string key;  // the account key, for the "x-qn-key" header only
    std::filesystem::path folder;
    Emitter emit;
};

// Where the account key comes from; the account's store unless a test says.
using KeySource = std::function<FbResult<std::string>()>;
KeySource account_key_source();

// The state of a command that uses the store: "net:other" without one.
FbResult<FbState*> review_store_state(FbState* state);

// "fb_off" while `off_at` is set in the store's preferences (read without the
// lock); "disk:io" when they cannot be read.
FbResult<void> check_exchange_on(const std::filesystem::path& folder);

// The preferences' off check, then the key, then the emitter.
FbResult<FbContext> review_client_context(const FbState& state, const KeySource& key = account_key_source());
// The same for a command that needs the store: "net:other" first without it.
FbResult<FbContext> store_client_context(FbState* state, const KeySource& key = account_key_source());
// The key alone, for commands that need nothing else of the context: the off
// check only when there is a store, then the key's own error or the key.
FbResult<std::string> service_key_or_off(const FbState* state, const KeySource& key = account_key_source());

// Wakes the engine through the hooks the start-up stored; nothing without a
// state. Never blocks; any thread.
void wake_engine(const FbState* state);
void wake_engine();

}  // namespace qn::fb
