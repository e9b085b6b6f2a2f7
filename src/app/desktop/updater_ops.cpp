/*
 * Runs the page's updater operations on the blocking pool and answers through the responder. The
 * channel argument is read on the calling thread; check, download and install then work on one
 * shared updater state, which ties the separate calls together. A download reports to the page
 * under an event name made from its channel id, and a successful install queues the restart on the
 * main thread. Errors and exceptions inside the job become rejections.
 */
#include "app/desktop/updater_ops.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

#include <fmt/core.h>

#include "app/dispatch/invoke.h"
#include "app/dispatch/reply.h"
#include "app/lifecycle/records.h"
#include "app/lifecycle/restart.h"
#include "base/json.h"
#include "base/runtime.h"
#include "config/build_settings.h"
#include "platform/main_thread.h"
#include "platform/process_info.h"
#include "update/updater.h"

namespace qn::app {
namespace {

using base::json::Value;
namespace fs = std::filesystem;

// Created on first use and kept for the life of the process, so what one operation leaves here is
// there for the next, though each runs as its own job.
update::UpdaterState& updater_state() {
    static update::UpdaterState state;
    return state;
}

// Only the test mode may sign with a key of its own.
std::string_view updater_key_text() {
    if (invoke_options().automation) {
        const char* own = std::getenv("QN_UPDATER_PUBKEY");
        // The view points into the environment, so the variable must stay unchanged while the key
        // is in use. An empty value counts as unset.
        if (own != nullptr && *own != '\0') return own;
    }
    return config::updater_pubkey();
}

// Progress of a download to one page listener; chunks are gathered so that
// a large package does not flood the page with one event per network read.
class DownloadChannel {
public:
    explicit DownloadChannel(std::uint64_t id) : name_(fmt::format("updater-download-{}", id)) {}

    // The callbacks hold a pointer to this object, so it must stay in place and outlive them.
    update::DownloadEvents events() {
        update::DownloadEvents events;
        events.started = [this](std::uint64_t length) {
            send("Started", Value{{"contentLength", length}});
            // Starts the gathering window, so the first chunks are held back too.
            last_ = Clock::now();
        };
        events.progress = [this](std::uint64_t chunk) {
            pending_ += chunk;
            // With chunks of 1000 bytes at 10, 30 and 60 ms after the start, the first two are
            // only added up and the third sends one event of 3000.
            if (Clock::now() - last_ >= gather) flush();
        };
        events.finished = [this] {
            // Sends what the window still holds, so the reported chunks add up to the whole before
            // the end is announced.
            flush();
            send("Finished", nullptr);
        };
        return events;
    }

    void flush() {
        if (pending_ == 0) return;
        send("Progress", Value{{"chunkLength", pending_}});
        pending_ = 0;
        last_ = Clock::now();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto gather = std::chrono::milliseconds(50);

    void send(std::string_view event, Value data) {
        Value payload{{"event", event}};
        // Null data leaves the key out, so "Finished" carries the event name alone.
        if (!data.is_null()) payload["data"] = std::move(data);
        platform::emit_to_page(name_, base::json::write(payload));
    }

    std::string name_;
    std::uint64_t pending_ = 0;
    Clock::time_point last_{};
};

base::Result<fs::path> own_executable() { return platform::executable_path(); }

base::Result<Value> do_check() {
    auto answer = update::updater_check(updater_state(), config::updater_endpoint(), app_context().identity.version);
    if (!answer) return std::unexpected(answer.error());
    // Having no update to offer is a success, answered with null.
    if (!*answer) return Value(nullptr);
    return Value{{"version", (*answer)->version},
                 {"currentVersion", (*answer)->current_version},
                 {"body", (*answer)->body}};
}

base::Result<void> do_download(std::uint64_t channel) {
    auto key = update::minisign_public_key(updater_key_text());
    if (!key) return std::unexpected(key.error());
    auto executable = own_executable();
    if (!executable) return std::unexpected(executable.error());
    // A local is enough here, as long as the callbacks are used only during the updater_download
    // call below.
    DownloadChannel events(channel);
    // The result is only tested for failure; do_install is given nothing but the shared state and
    // the executable's path.
    auto package = update::updater_download(updater_state(), *executable, *key, events.events());
    if (!package) return std::unexpected(package.error());
    return {};
}

base::Result<void> do_install() {
    auto executable = own_executable();
    if (!executable) return std::unexpected(executable.error());
    if (auto installed = update::updater_install(updater_state(), *executable); !installed) return installed;
    // The page sees the answer first; the restart follows on the main thread.
    platform::run_on_main([exe = *executable] { restart_after_update(exe); });
    return {};
}

base::Result<std::uint64_t> channel_of(const Value& args) {
    const auto it = args.find("channel");
    // A missing channel becomes 0, so operations that report no progress need not send one. A
    // present but unreadable one is rejected for every operation.
    if (it == args.end()) return std::uint64_t{0};
    return base::json::as_u64(*it);
}

}  // namespace

bool is_updater_op(std::string_view operation) {
    return operation == "check" || operation == "download" || operation == "download_and_install" ||
           operation == "install";
}

void run_updater_op(std::string_view operation, const Value& args, platform::Responder respond) {
    auto channel = channel_of(args);
    if (!channel) {
        respond(reject_text("invalid args `channel` for command `plugin:updater|" + std::string(operation) +
                            "`: " + channel.error().message));
        return;
    }
    // The name is copied because the view may not outlive this call, and the responder is copied
    // because the last line still needs it if the job is refused.
    auto work = [op = std::string(operation), id = *channel, respond]() {
        base::Result<Value> result = Value(nullptr);
        // Nothing may escape the job, or the page's call would be left without an answer.
        try {
            if (op == "check") {
                result = do_check();
            } else if (op == "download") {
                if (auto r = do_download(id); !r) result = std::unexpected(r.error());
            } else if (op == "install") {
                if (auto r = do_install(); !r) result = std::unexpected(r.error());
            } else {
                // The combined operation: the install is tried only after the download succeeded,
                // and the first error is the one reported.
                if (auto r = do_download(id); !r) result = std::unexpected(r.error());
                else if (auto i = do_install(); !i) result = std::unexpected(i.error());
            }
        } catch (const std::exception& e) {
            result = base::fail(e.what());
        } catch (...) {
            result = base::fail("the updater failed");
        }
        respond(result ? resolve(*result) : reject_text(result.error().message));
    };
    if (!base::Runtime::global().spawn_blocking(std::move(work))) respond(reject_text("task was cancelled"));
}

}  // namespace qn::app
