/*
 * Answers POSTs on two telemetry paths with scripted statuses and keeps what was sent. Each
 * request passes through answer(), which picks the status and records the body under one mutex,
 * then runs the callback unlocked. The handlers capture this object, so it has to outlive the
 * requests the service routes to it.
 */
#include "fakes/fake_telemetry.h"

#include <httplib.h>

namespace qn::fakes {

FakeTelemetry::FakeTelemetry(FakeService& service, Seen seen) : seen_(std::move(seen)) {
    for (const std::string path : {kPresencePath, kUsagePath}) {
        service.handle("POST", path, [this, path](const httplib::Request& req, httplib::Response& res) {
            res.status = answer(path, req.body);
            // A 204 carries no body; one would be read as the next answer.
            if (res.status != 204) res.set_content("{}", "application/json");
        });
    }
}

int FakeTelemetry::answer(const std::string& path, const std::string& body) {
    int status = 200;
    Seen seen;
    {
        std::lock_guard lock(mutex_);
        auto& queue = statuses_[path];
        if (!queue.empty()) {
            status = queue.front();
            // The last status is never removed: {500, 200} answers 500 once, then 200 to each
            // later request.
            if (queue.size() > 1) queue.erase(queue.begin());
        }
        bodies_[path].push_back(body);
        // Copied so that it runs after the lock is released; a callback may then call bodies() or
        // set_status() without deadlocking on the mutex.
        seen = seen_;
    }
    if (seen) seen(path, body);
    return status;
}

void FakeTelemetry::set_status(const std::string& path, int status) { set_statuses(path, {status}); }

void FakeTelemetry::set_statuses(const std::string& path, std::vector<int> statuses) {
    std::lock_guard lock(mutex_);
    // Drops whatever was left of the earlier list; an empty list brings back 200.
    statuses_[path] = std::move(statuses);
}

std::vector<std::string> FakeTelemetry::bodies(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = bodies_.find(path);
    return it == bodies_.end() ? std::vector<std::string>{} : it->second;
}

void FakeTelemetry::clear() {
    std::lock_guard lock(mutex_);
    // Only the bodies go; the scripted statuses stay in force.
    bodies_.clear();
}

}  // namespace qn::fakes
