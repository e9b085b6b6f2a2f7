#pragma once
// The calendar code against the loopback double of Google, with the real
// Secret Service (the test keyring) or an in-memory store, and a clock the
// test sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "calendar/context.h"
#include "calendar/signin.h"
#include "fakes/fake_google.h"
#include "fakes/memory_credentials.h"
#include "fakes/test_keyring.h"
#include "net/http_client.h"
#include "net/settings.h"

namespace qn::calendar::testing {

using fakes::GoogleAnswer;
using nlohmann::ordered_json;

class CalendarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { keyring_ready = fakes::ensure_test_keyring(QN_SOURCE_DIR); }

    void SetUp() override {
        ASSERT_TRUE(keyring_ready) << "the tests need the Secret Service of scripts/start-keyring";
        turn = std::make_unique<fakes::KeyringTurn>();
        google = std::make_unique<fakes::FakeGoogle>();
        net::ServiceSettings settings = net::service_settings();
        settings.ca_file = google->ca_file().string();
        net::configure_service(settings);
        context.store = &platform::system_credential_store();
        context.now = [this] { return now; };
        context.oauth_base = google->base_url();
        context.api_base = google->base_url();
        wipe();
    }

    void TearDown() override {
        wipe();
        net::drop_shared_clients();  // closes kept connections before the double stops
        google.reset();
        turn.reset();
    }

    void use_memory_store() { context.store = &memory; }

    void wipe() {
        if (context.store == nullptr) return;  // SetUp stopped before it chose a store; TearDown runs anyway
        for (auto entry : {gcal_secret_entry(), gcal_tokens_entry()}) static_cast<void>(context.store->remove(*entry));
    }

    void store_entry(const char* name, const std::string& value) {
        auto entry = platform::credential_entry(kGcalService, name);
        ASSERT_TRUE(context.store->store(*entry, value).has_value());
    }

    std::optional<std::string> stored(const char* name) {
        auto value = context.store->read(*platform::credential_entry(kGcalService, name));
        if (!value) return std::nullopt;
        return *value;
    }

    static inline bool keyring_ready = false;
    std::unique_ptr<fakes::KeyringTurn> turn;
    std::int64_t now = 1'700'000'000;
    GcalContext context;
    fakes::MemoryCredentials memory;
    std::unique_ptr<fakes::FakeGoogle> google;
};

// A port nobody listens on, as the base of both services.
inline std::string closed_base() { return "https://127.0.0.1:" + std::to_string(fakes::closed_port()); }

}  // namespace qn::calendar::testing
