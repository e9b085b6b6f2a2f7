#include "projects/watcher.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "base/file_io.h"
#include "base/json.h"
#include "base/runtime.h"
#include "base/text.h"
#include "platform/host.h"
#include "projects/own_changes.h"

namespace qn::projects {

namespace {

using Emit = std::function<void(const std::string&, const std::string&)>;

// Empty messages from a watcher's callback to its batching thread; closed
// when the callback, which owns the sending end, is dropped.
class WakeChannel {
public:
    void send() {
        {
            std::lock_guard lock(mutex_);
            ++messages_;
        }
        ready_.notify_all();
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    void quit() {
        {
            std::lock_guard lock(mutex_);
            quitting_ = true;
        }
        ready_.notify_all();
    }

    // One message; false once the channel is closed and empty, or on quit.
    bool receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return messages_ > 0 || closed_ || quitting_; });
        if (quitting_ || messages_ == 0) return false;
        --messages_;
        return true;
    }

    // Lets a burst gather; false on quit.
    bool gather(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        return !ready_.wait_for(lock, wait, [&] { return quitting_; });
    }

    // The messages that came meanwhile stand for the same batch.
    void drain() {
        std::lock_guard lock(mutex_);
        messages_ = 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::size_t messages_ = 0;
    bool closed_ = false;
    bool quitting_ = false;
};

class WakeSender {
public:
    explicit WakeSender(std::shared_ptr<WakeChannel> channel) : channel_(std::move(channel)) {}
    ~WakeSender() { channel_->close(); }
    WakeSender(const WakeSender&) = delete;
    WakeSender& operator=(const WakeSender&) = delete;
    void send() { channel_->send(); }

private:
    std::shared_ptr<WakeChannel> channel_;
};

// The paths waiting to be reported, each once, in the order of first arrival.
class PendingChanges {
public:
    // True when the list was empty before.
    bool add(std::vector<std::string> paths) {
        std::lock_guard lock(mutex_);
        const bool was_empty = order_.empty();
        for (auto& path : paths) {
            if (seen_.insert(path).second) order_.push_back(std::move(path));
        }
        return was_empty;
    }

    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        seen_.clear();
        return std::exchange(order_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> order_;
    std::unordered_set<std::string> seen_;
};

// The process-wide states are never destroyed: a thread still ending at
// exit must not meet a destroyed one.
PendingChanges& pending_changes() {
    static auto* pending = new PendingChanges;
    return *pending;
}

void projfs_emit_loop(WakeChannel& channel, const Emit& emit) {
    while (channel.receive()) {
        if (!channel.gather(kBatchGather)) return;
        channel.drain();
        std::vector<std::string> batch = pending_changes().take();
        if (batch.empty()) continue;
        base::json::Value payload = base::json::Value::array();
        for (auto& path : batch) payload.push_back(std::move(path));
        if (emit) emit(std::string(kChangedEvent), base::json::write(payload));
    }
}

// The batching threads, so that a test can see them end and the shut-down
// can wait for them.
class BatchThreads {
public:
    base::Result<void> start(std::shared_ptr<WakeChannel> channel, Emit emit) {
        reap();
        auto done = std::make_shared<bool>(false);
        std::lock_guard lock(mutex_);
        try {
            std::thread thread([this, channel, emit = std::move(emit), done] {
                base::file_io::set_thread_name("qn-projfs-batch");
                base::run_guarded([&] { projfs_emit_loop(*channel, emit); });
                {
                    std::lock_guard ended(mutex_);
                    *done = true;
                }
                all_done_.notify_all();
            });
            threads_.push_back(Entry{std::move(thread), std::move(channel), std::move(done)});
        } catch (const std::exception& e) {
            return base::fail(std::string("the batching thread does not start: ") + e.what());
        }
        return {};
    }

    std::size_t running() {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& entry : threads_) count += *entry.done ? 0 : 1;
        return count;
    }

    void stop_all(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        for (auto& entry : threads_) entry.channel->quit();
        all_done_.wait_for(lock, bound, [&] {
            for (const auto& entry : threads_) {
                if (!*entry.done) return false;
            }
            return true;
        });
        for (auto& entry : threads_) {
            // A thread stuck past the bound is left to the process's end.
            if (*entry.done) entry.thread.join();
            else entry.thread.detach();
        }
        threads_.clear();
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<WakeChannel> channel;
        std::shared_ptr<bool> done;  // under mutex_
    };

    // Ended threads only need their join, which returns at once.
    void reap() {
        std::lock_guard lock(mutex_);
        std::erase_if(threads_, [](Entry& entry) {
            if (!*entry.done) return false;
            entry.thread.join();
            return true;
        });
    }

    std::mutex mutex_;
    std::condition_variable all_done_;
    std::list<Entry> threads_;
};

BatchThreads& batch_threads() {
    static auto* threads = new BatchThreads;
    return *threads;
}

struct WatchState {
    std::mutex mutex;
    std::unique_ptr<platform::FileWatcher> watcher;
    std::vector<std::string> roots;
    std::uint64_t generation = 0;  // the call that put this watcher here
};

WatchState& watch_state() {
    static auto* state = new WatchState;
    return *state;
}

std::atomic<std::uint64_t> g_calls{0};

std::mutex g_hooks_mutex;
WatcherHooks& installed_hooks() {
    static auto* hooks = new WatcherHooks(default_watcher_hooks());
    return *hooks;
}

WatcherHooks current_hooks() {
    std::lock_guard lock(g_hooks_mutex);
    return installed_hooks();
}

// Puts the watcher of call `call` in place unless a later call got there
// first. The watcher that goes is dropped outside the lock.
void install(std::uint64_t call, std::unique_ptr<platform::FileWatcher> watcher, std::vector<std::string> roots) {
    std::unique_ptr<platform::FileWatcher> gone;
    {
        WatchState& state = watch_state();
        std::lock_guard lock(state.mutex);
        if (state.generation > call) {
            gone = std::move(watcher);
        } else {
            gone = std::exchange(state.watcher, std::move(watcher));
            state.roots = std::move(roots);
            state.generation = call;
        }
    }
}

// The notifier's callback, on the notifier's own thread.
void projfs_watch_event(platform::FileWatchResult result, WakeSender& sender) {
    std::vector<std::string> passing;
    if (!result) {
        // Lost changes: the roots themselves are listed again.
        if (result.error().kind == platform::FileWatchErrorKind::other) return;
        for (const auto& root : result.error().roots) passing.push_back(base::text::to_valid_utf8(root));
    } else {
        const OwnChanges& own = own_changes();
        for (const auto& path : result->paths) {
            std::string key = base::text::to_valid_utf8(path);
            if (!own.holds_back(key)) passing.push_back(std::move(key));
        }
    }
    if (passing.empty()) return;
    if (pending_changes().add(std::move(passing))) sender.send();
}

}  // namespace

WatcherHooks default_watcher_hooks() {
    WatcherHooks hooks;
    hooks.create_watcher = [](platform::FileWatchCallback callback) {
        return platform::create_file_watcher(std::move(callback));
    };
    hooks.emit = [](const std::string& name, const std::string& payload) { platform::emit_to_page(name, payload); };
    return hooks;
}

void set_watcher_hooks(WatcherHooks hooks) {
    std::lock_guard lock(g_hooks_mutex);
    installed_hooks() = std::move(hooks);
}

base::Result<std::uint64_t> projfs_watch(const ProjfsWatchArgs& args) {
    const std::uint64_t call = ++g_calls;
    const WatcherHooks hooks = current_hooks();
    auto channel = std::make_shared<WakeChannel>();
    if (auto started = batch_threads().start(channel, hooks.emit); !started) return std::unexpected(started.error());
    auto sender = std::make_shared<WakeSender>(std::move(channel));
    auto watcher = hooks.create_watcher(
        [sender](platform::FileWatchResult result) { projfs_watch_event(std::move(result), *sender); });
    sender.reset();  // the callback's is the one sending end now
    if (!watcher) {
        install(call, nullptr, {});
        return std::unexpected(watcher.error());
    }
    std::vector<std::string> roots;
    for (const auto& root : args.roots) {
        if ((*watcher)->watch_recursive(root)) roots.push_back(root);
    }
    const std::uint64_t count = roots.size();
    install(call, std::move(*watcher), std::move(roots));
    return count;
}

std::vector<std::string> projfs_watched() {
    WatchState& state = watch_state();
    std::lock_guard lock(state.mutex);
    return state.roots;
}

base::Result<void> projfs_unwatch() {
    install(++g_calls, nullptr, {});
    return {};
}

void projfs_shutdown(std::chrono::milliseconds bound) {
    install(++g_calls, nullptr, {});
    batch_threads().stop_all(bound);
}

std::size_t running_batch_threads() { return batch_threads().running(); }

}  // namespace qn::projects
