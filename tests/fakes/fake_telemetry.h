#pragma once
// The maker's presence and usage routes on a FakeService: POST
// "/v1/presence" and "/v1/telemetry" answer the statuses set for each (200
// by default; a list is used one status per request, its last repeated) and
// keep every body in arrival order.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_service.h"

namespace qn::fakes {

inline constexpr const char* kPresencePath = "/v1/presence";
inline constexpr const char* kUsagePath = "/v1/telemetry";

class FakeTelemetry {
public:
    // Called with the path and body of every request, after it is recorded.
    using Seen = std::function<void(const std::string& path, const std::string& body)>;

    explicit FakeTelemetry(FakeService& service, Seen seen = {});
    FakeTelemetry(const FakeTelemetry&) = delete;
    FakeTelemetry& operator=(const FakeTelemetry&) = delete;

    void set_status(const std::string& path, int status);
    void set_statuses(const std::string& path, std::vector<int> statuses);
    // The bodies that reached `path`, oldest first.
    std::vector<std::string> bodies(const std::string& path) const;
    void clear();

private:
    int answer(const std::string& path, const std::string& body);

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<int>> statuses_;
    std::map<std::string, std::vector<std::string>> bodies_;
    Seen seen_;
};

}  // namespace qn::fakes
