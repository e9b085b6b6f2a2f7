#pragma once
// The double's "/v1/ai/generate" for paid job tests: each request gets the
// reply the test chooses from its body; a reply can come after a wait, be
// held half-sent until the test lets it go, trickle, stall or be cut. The
// idempotency keys of the requests are kept in arrival order.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/json.h"
#include "fakes/fake_service.h"

namespace qn::agg::testing {

struct GenReply {
    GenReply() = default;
    GenReply(int reply_status, std::string reply_body) : status(reply_status), body(std::move(reply_body)) {}

    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds head_delay{0};
    bool chunked = false;                     // no announced length
    bool hold = false;                        // half the body, then wait for release()
    std::optional<std::size_t> stall_after;   // then send nothing more
    std::optional<std::size_t> cut_after;     // then drop the connection
    std::chrono::milliseconds trickle{0};     // the body a byte at a time, this far apart
};

// True once `check` holds, false when 20 s passed first.
inline bool eventually(const std::function<bool()>& check) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!check()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class GenerateRoute {
public:
    using Choose = std::function<GenReply(const base::json::Value& request)>;

    explicit GenerateRoute(fakes::FakeService& fake) { install(fake); }
    ~GenerateRoute() { close(); }

    void choose(Choose choose) {
        std::lock_guard lock(mutex_);
        choose_ = std::move(choose);
    }
    void answer(GenReply reply) {
        choose([reply](const base::json::Value&) { return reply; });
    }
    // Sends the rest of the held reply to the request of this idempotency key.
    void release(const std::string& key) {
        {
            std::lock_guard lock(mutex_);
            released_.insert(key);
        }
        changed_.notify_all();
    }
    // Lets every held, delayed or stalled reply end; the server can stop then.
    void close() {
        closing_.store(true);
        changed_.notify_all();
    }
    std::vector<std::string> keys() const {
        std::lock_guard lock(mutex_);
        return keys_;
    }
    // The idempotency keys of requests whose reply body has begun.
    bool sending(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return sending_.contains(key);
    }

private:
    void install(fakes::FakeService& fake) {
        fake.handle("POST", "/v1/ai/generate", [this](const httplib::Request& req, httplib::Response& res) {
            serve(req, res);
        });
    }

    // Waits until `done` or the route closes, at most 30 s.
    template <class Done>
    void wait(Done done, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, bound, [&] { return closing_.load() || done(); });
    }

    void serve(const httplib::Request& req, httplib::Response& res) {
        auto request = base::json::parse(req.body);
        const base::json::Value body = request ? std::move(*request) : base::json::Value();
        std::string key;
        if (body.is_object() && body.contains("idempotency_key") && body["idempotency_key"].is_string()) {
            key = body["idempotency_key"].get<std::string>();
        }
        GenReply reply;
        {
            std::lock_guard lock(mutex_);
            keys_.push_back(key);
            if (choose_) reply = choose_(body);
        }
        if (reply.head_delay.count() > 0) wait([] { return false; }, reply.head_delay);
        res.status = reply.status;
        for (const auto& [n, v] : reply.headers) res.set_header(n, v);
        const std::string type = "application/json";
        const bool plain = !reply.chunked && !reply.hold && !reply.stall_after && !reply.cut_after && reply.trickle.count() == 0;
        if (plain) {
            res.set_content(reply.body, type);
            return;
        }
        auto sent = std::make_shared<std::size_t>(0);
        auto provider = [this, reply, key, sent](std::size_t, httplib::DataSink& sink) {
            {
                std::lock_guard lock(mutex_);
                sending_.insert(key);
            }
            const std::string& all = reply.body;
            std::size_t end = all.size();
            if (reply.hold && !released(key)) end = all.size() / 2;
            if (reply.stall_after) end = std::min(end, *reply.stall_after);
            if (reply.cut_after) end = std::min(end, *reply.cut_after);
            if (reply.trickle.count() > 0 && *sent < end) {
                if (*sent > 0) wait([] { return false; }, reply.trickle);
                end = *sent + 1;
            }
            if (*sent < end) {
                if (!sink.write(all.data() + *sent, end - *sent)) return false;
                *sent = end;
                return true;
            }
            if (*sent == all.size()) {
                sink.done();
                return true;
            }
            if (reply.cut_after) return false;
            // Held or stalled: nothing more until released, the client leaves or the route closes.
            while (!closing_.load() && sink.is_writable() && (!reply.hold || !released(key))) {
                wait([&] { return reply.hold && released_.contains(key); }, std::chrono::milliseconds(20));
            }
            return reply.hold && released(key) && !closing_.load();
        };
        if (reply.chunked) {
            res.set_chunked_content_provider(type, [provider](std::size_t off, httplib::DataSink& sink) {
                return provider(off, sink);
            });
        } else {
            res.set_content_provider(reply.body.size(), type,
                                     [provider](std::size_t off, std::size_t, httplib::DataSink& sink) {
                                         return provider(off, sink);
                                     });
        }
    }

    bool released(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return released_.contains(key);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<bool> closing_{false};
    Choose choose_;
    std::vector<std::string> keys_;
    std::set<std::string> released_;
    std::set<std::string> sending_;
};

}  // namespace qn::agg::testing
