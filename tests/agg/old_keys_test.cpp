/*
 * Runs remove_old_provider_keys on an in-memory credential store and checks both what it deletes
 * and the line it returns.
 */
#include <gtest/gtest.h>

#include "agg/old_keys.h"
#include "fakes/memory_credentials.h"

namespace qn::agg {
namespace {

std::pair<std::string, std::string> entry(const std::string& name) {
    return {std::string(platform::kAppCredentialService), name};
}

TEST(OldProviderKeys, RemovesOnlyTheProviderEntriesAndNamesThemInOrder) {
    fakes::MemoryCredentials store;
    for (const char* name : {"api-key-grok", "api-key-openai", "account-key", "api-key-mistral"}) store.values[entry(name)] = "v";
    store.values[{"other.service", "api-key-openai"}] = "v";
    // openai is named before grok, which is neither the order of insertion nor the alphabet.
    EXPECT_EQ(remove_old_provider_keys(store), "старые API-ключи удалены из хранилища ОС: openai, grok\n");
    // Of five entries two go; even api-key-openai stays when it belongs to another service.
    EXPECT_EQ(store.values.size(), 3u);
    EXPECT_TRUE(store.values.contains(entry("account-key")));
    EXPECT_TRUE(store.values.contains(entry("api-key-mistral")));
    // A second run finds nothing and returns an empty string.
    EXPECT_EQ(remove_old_provider_keys(store), "");
}

TEST(OldProviderKeys, AStoreFailureIsItsOwnLine) {
    fakes::MemoryCredentials store;
    store.failure = "org.freedesktop.DBus.Error.ServiceUnknown";
    EXPECT_EQ(remove_old_provider_keys(store),
              "старые API-ключи не удалились из хранилища ОС: org.freedesktop.DBus.Error.ServiceUnknown\n");
}

}  // namespace
}  // namespace qn::agg
