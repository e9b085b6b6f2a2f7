/*
 * Answers consent deliveries and the versions request from state that a test changes while the
 * server runs. Accept and revoke both pass through deliver(), which can park them until release(),
 * the destructor or a timeout. One mutex guards the switches and one condition variable serves
 * both directions: requests announce that they wait, and tests announce that they may go on.
 */
#include "fakes/fake_legal.h"

#include <httplib.h>

#include <chrono>

namespace qn::fakes {

FakeLegal::FakeLegal(FakeService& service, Seen seen) : seen_(std::move(seen)) {
    versions_ = [] { return std::string(R"({"documents":{}})"); };
    for (const std::string path : {kLegalAcceptPath, kLegalRevokePath}) {
        service.handle("POST", path, [this, path](const httplib::Request& req, httplib::Response& res) {
            int status = 200;
            deliver(path, req.body, status);
            res.status = status;
            res.set_content("{}", "application/json");
        });
    }
    service.handle("GET", kLegalVersionsPath, [this](const httplib::Request&, httplib::Response& res) {
        std::function<std::string()> body;
        int status = 200;
        {
            std::lock_guard lock(mutex_);
            body = versions_;
            status = versions_status_;
        }
        // Called without the lock, so a function given to versions_from() may itself use this
        // object.
        res.status = status;
        res.set_content(body(), "application/json");
    });
}

// Lets held requests go at once instead of sitting out their timeout.
FakeLegal::~FakeLegal() {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
}

// Every delivery is counted as waiting, but without a hold the predicate is already true and it
// passes straight through. After 20 seconds it proceeds even if still held.
void FakeLegal::deliver(const std::string& path, const std::string& body, int& status) {
    Seen seen;
    {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !held_ || closing_; });
        --waiting_;
        // Looked up after the wait, so a status set during a hold applies to the requests already
        // held. Without an entry the caller's 200 stands.
        if (auto it = status_.find(path); it != status_.end()) status = it->second;
        seen = seen_;
    }
    // Runs outside the lock and before the answer is sent, so the callback may call back into this
    // object.
    if (seen) seen(path, body);
}

void FakeLegal::set_status(const std::string& path, int status) {
    std::lock_guard lock(mutex_);
    status_[path] = status;
}

void FakeLegal::set_versions(std::string body, int status) {
    std::lock_guard lock(mutex_);
    versions_ = [body = std::move(body)] { return body; };
    versions_status_ = status;
}

void FakeLegal::versions_from(std::function<std::string()> body) {
    std::lock_guard lock(mutex_);
    versions_ = std::move(body);
    versions_status_ = 200;
}

void FakeLegal::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FakeLegal::release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
}

// Returns false if fewer than `n` requests are waiting when the 10 seconds are over.
bool FakeLegal::wait_held(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ >= n; });
}

}  // namespace qn::fakes
