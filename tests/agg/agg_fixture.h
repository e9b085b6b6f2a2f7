#pragma once
// The AI service's commands against the loopback double: the service
// pointed at it, a key in a memory store, the offer accepted or not, and
// time-outs shrunk to a hundredth.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "agg/agg_call.h"
#include "agg/agg_commands.h"
#include "common/temp_folder.h"
#include "fakes/fake_service.h"
#include "fakes/memory_credentials.h"
#include "fb/api/account_key.h"
#include "net/net_fixture.h"
#include "support/legal.h"

namespace qn::agg::testing {

inline constexpr const char* kTestKey = "test-key-5f1e";

inline void set_offer(std::optional<std::string> accepted_version) {
    std::lock_guard lock(support::consent_lock());
    auto& state = support::live_legal_state();
    state = support::LegalFile{};
    if (accepted_version) state.accepted["offer"].version = *accepted_version;
}

class AggTest : public qn::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        net::testing::reset_network_state();
        fake = std::make_unique<fakes::FakeService>();
        net::testing::point_service_at(*fake);
        keys.values[{std::string(platform::kAppCredentialService), "account-key"}] = kTestKey;
        fb::set_account_key_store(&keys);
        set_offer("1.1");
        // A tenth: a 10 s bound is 1 s, which a loopback TLS request on a
        // busy machine still keeps, while a test of the bound stays short.
        set_time_scale(std::chrono::milliseconds(100));
    }
    void TearDown() override {
        set_time_scale(std::chrono::milliseconds(1000));
        set_offer(std::nullopt);
        fb::set_account_key_store(nullptr);
        net::testing::reset_network_state();
        net::drop_shared_clients();
        fake.reset();
        TempFolderTest::TearDown();
    }

    std::filesystem::path media() const { return dir_ / "files" / "_media"; }
    MediaFolder folder() const {
        return [this]() -> base::Result<std::filesystem::path> {
            std::filesystem::create_directories(media());
            return media();
        };
    }
    fakes::Received only(const std::string& path) const {
        auto got = fake->received(path);
        EXPECT_EQ(got.size(), 1u) << path;
        return got.empty() ? fakes::Received{} : got[0];
    }

    std::unique_ptr<fakes::FakeService> fake;
    fakes::MemoryCredentials keys;
};

}  // namespace qn::agg::testing
