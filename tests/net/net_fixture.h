#pragma once
// A fake service on loopback and the network state reset around each test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/fake_service.h"
#include "net/cooldown.h"
#include "net/http_client.h"
#include "net/netlog.h"
#include "net/routes.h"
#include "net/service_call.h"
#include "net/settings.h"

namespace qn::net::testing {

inline constexpr const char* kTestHost = "svc.qn.test";

// The service host "svc.qn.test:<port>": the pinned route reaches the fake
// at 127.0.0.1; the default route resolves the name to `dns_address`.
inline void point_service_at(const fakes::FakeService& fake, const std::string& dns_address = "127.0.0.1",
                             bool trust = true) {
    ServiceSettings s;
    s.host = std::string(kTestHost) + ":" + std::to_string(fake.port());
    s.pinned_address = "127.0.0.1";
    s.ca_file = trust ? fake.ca_file().string() : std::string();
    s.default_resolve = s.host + ":" + dns_address;
    configure_service(s);
}

// The network journal's lines without their time stamp.
inline std::vector<std::string> netlog_texts() {
    std::vector<std::string> out;
    for (const auto& line : netlog_tail(kNetlogCapacity)) {
        auto first = line.find(' ');
        auto second = line.find(' ', first + 1);
        out.push_back(line.substr(second + 1));
    }
    return out;
}

inline void reset_network_state() {
    route_set_working(kNoRoute);
    cooldown_reset_all();
    set_cooldown_clock({});
    netlog_clear();
    set_net_fail_sink({});
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_network_state();
        fake = std::make_unique<fakes::FakeService>();
        point_service_at(*fake);
        set_net_fail_sink([this](std::string_view detail) {
            std::lock_guard lock(fails_mutex);
            fails.emplace_back(detail);
        });
    }
    void TearDown() override {
        reset_network_state();
        drop_shared_clients();  // closes kept connections before the server stops
        fake.reset();
    }

    std::vector<std::string> fail_details() {
        std::lock_guard lock(fails_mutex);
        return fails;
    }

    static std::vector<std::string> journal_texts() { return netlog_texts(); }

    // The Range header of each request to `path`, "" where none was sent.
    std::vector<std::string> ranges(const std::string& path) const {
        std::vector<std::string> out;
        for (const auto& r : fake->received(path)) {
            auto it = r.headers.find("range");
            out.push_back(it == r.headers.end() ? "" : it->second);
        }
        return out;
    }

    std::string host() const { return service_host(); }

    std::unique_ptr<fakes::FakeService> fake;
    std::mutex fails_mutex;
    std::vector<std::string> fails;
};

// A folder removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qn-net-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace qn::net::testing
