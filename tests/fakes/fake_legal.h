#pragma once
// The maker's consent routes on a FakeService: POST "/v1/legal/accept" and
// "/v1/legal/revoke" answer the status set for each (200 by default), GET
// "/legal/versions.json" answers the published versions. Deliveries can be
// held open to keep a delivery run under way.
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "fakes/fake_service.h"

namespace qn::fakes {

inline constexpr const char* kLegalAcceptPath = "/v1/legal/accept";
inline constexpr const char* kLegalRevokePath = "/v1/legal/revoke";
inline constexpr const char* kLegalVersionsPath = "/legal/versions.json";

class FakeLegal {
public:
    // Called with the path and body of every accept and revoke request.
    using Seen = std::function<void(const std::string& path, const std::string& body)>;

    explicit FakeLegal(FakeService& service, Seen seen = {});
    ~FakeLegal();
    FakeLegal(const FakeLegal&) = delete;
    FakeLegal& operator=(const FakeLegal&) = delete;

    // The status of the accept or the revoke route.
    void set_status(const std::string& path, int status);
    // The versions answer: its body each time it is asked (a JSON text).
    void set_versions(std::string body, int status = 200);
    void versions_from(std::function<std::string()> body);

    // While held, accept and revoke requests wait (at most 20 s) before
    // they are answered.
    void hold();
    void release();
    // Requests waiting on a hold now; waits up to 10 s for `n` of them.
    bool wait_held(std::size_t n);

private:
    void deliver(const std::string& path, const std::string& body, int& status);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> status_;
    std::function<std::string()> versions_;
    int versions_status_ = 200;
    bool held_ = false;
    bool closing_ = false;
    std::size_t waiting_ = 0;
    Seen seen_;
};

}  // namespace qn::fakes
