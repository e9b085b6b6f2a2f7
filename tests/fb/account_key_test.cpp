// The account key in the credential store: its entry, and the store's
// errors handed on as the review error, their English texts only in the network journal.
#include <gtest/gtest.h>

#include "fakes/memory_credentials.h"
#include "fakes/test_keyring.h"
#include "fb/api/account_key.h"
#include "net/netlog.h"

namespace qn::fb {
namespace {

class AccountKeyTest : public ::testing::Test {
protected:
    void SetUp() override { set_account_key_store(&store); }
    // The setter took the address of a fixture member, so the global pointer must be dropped
    // before the fixture is destroyed.
    void TearDown() override { set_account_key_store(nullptr); }
    fakes::MemoryCredentials store;
};

TEST_F(AccountKeyTest, KeptAsTheAccountKeyEntryOfTheProgramsServiceName) {
    ASSERT_TRUE(set_account_key("qk-1"));
    // Compares the whole map, so an additional entry or another service name fails the test too.
    EXPECT_EQ(store.values, (decltype(store.values){{{"com.vestra.kestrixapp", "account-key"}, "qk-1"}}));
    EXPECT_EQ(account_key().value(), "qk-1");
    // Blanks inside or around a real key are the key's own.
    ASSERT_TRUE(set_account_key(" qk 2 "));
    EXPECT_EQ(account_key().value(), " qk 2 ");
}

// An absent entry and a blank one share the code no_key and differ only in the journal text; a
// failing store has its own code.
TEST_F(AccountKeyTest, MissingBlankAndFailingStoreAreToldApart) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::optional<std::string> failure;
        std::string code;
        std::string detail;  // what the network journal keeps
    };
    // The last row stores a usable key as well, which shows that the store's failure wins over the
    // value behind it.
    const std::vector<Case> cases = {
        {"no entry", std::nullopt, std::nullopt, "no_key", "ключ аккаунта: no_key (no entry)"},
        {"empty", "", std::nullopt, "no_key", "ключ аккаунта: no_key (пустой ключ)"},
        {"blanks and line breaks", " \n\t ", std::nullopt, "no_key", "ключ аккаунта: no_key (пустой ключ)"},
        {"store fails", "qk-1", "the keyring is locked", "key_store", "ключ аккаунта: key_store (the keyring is locked)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One store and one journal serve all rows, so both are emptied to keep a row from passing
        // on the previous row's key or line.
        store.values.clear();
        net::netlog_clear();
        store.failure = c.failure;
        // Written straight into the map, past set_account_key, so that blank values can be put
        // there whatever the setter accepts.
        if (c.stored) store.values[{"com.vestra.kestrixapp", "account-key"}] = *c.stored;
        auto got = account_key();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, c.code);
        EXPECT_EQ(got.error().message, "");  // the interface words it
        EXPECT_EQ(got.error().http, 0);
        const auto lines = net::netlog_tail(1);
        ASSERT_EQ(lines.size(), 1u);
        // Only the end of the line is compared; whatever the journal puts before the text is left
        // open.
        EXPECT_TRUE(lines[0].ends_with(c.detail)) << lines[0];
        EXPECT_EQ(got.error().data, base::json::Value(nullptr));
    }
}

TEST_F(AccountKeyTest, StoringThatFailsLogsTheStoresText) {
    // Makes writing fail, while the failure field used above makes reading fail.
    store.store_failure = "no Secret Service";
    net::netlog_clear();
    auto stored = set_account_key("qk-1");
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().code, "key_store");
    EXPECT_EQ(stored.error().message, "");
    ASSERT_EQ(net::netlog_tail(1).size(), 1u);
    EXPECT_TRUE(net::netlog_tail(1)[0].ends_with("ключ аккаунта: key_store (no Secret Service)"));
    EXPECT_TRUE(store.values.empty());
}

// On the session's Secret Service, where the program's end-to-end runs keep it.
TEST(AccountKeySystemStore, StoredReadAndMissingAgain) {
    ASSERT_TRUE(fakes::ensure_test_keyring(QN_SOURCE_DIR)) << "the test needs the Secret Service of scripts/start-keyring";
    // Held to the end of the test: its destructor closes the lock file, which lets the next
    // waiting process in.
    fakes::KeyringTurn turn;
    // With no store set, the key functions use the system store; the direct read below finds the
    // same value.
    set_account_key_store(nullptr);
    auto& system = platform::system_credential_store();
    const platform::CredentialEntry entry{"com.vestra.kestrixapp", "account-key"};
    ASSERT_TRUE(set_account_key("qk-system-1"));
    EXPECT_EQ(account_key().value(), "qk-system-1");
    EXPECT_EQ(system.read(entry).value(), "qk-system-1");
    // Removes the entry through the store itself, which also leaves the shared keyring without it
    // for the next test.
    ASSERT_TRUE(system.remove(entry));
    auto missing = account_key();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "no_key");
}

}  // namespace
}  // namespace qn::fb
