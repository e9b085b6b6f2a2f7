/*
 * Reads, replaces and removes one credential entry through whichever store is currently set. All
 * three calls share the entry name and the atomic store pointer, and their failures pass through
 * one helper that puts the detail in the network journal and hands back only the code.
 */
#include "fb/api/account_key.h"

#include <atomic>

#include "base/text.h"
#include "net/netlog.h"

namespace qn::fb {
namespace {

std::atomic<platform::CredentialStore*> g_store{nullptr};

platform::CredentialStore& key_store() {
    // Loaded once, so the null test and the dereference use the same pointer even when another
    // thread swaps the store in between.
    platform::CredentialStore* store = g_store.load();
    return store != nullptr ? *store : platform::system_credential_store();
}

platform::CredentialEntry key_entry() {
    return platform::CredentialEntry{std::string(platform::kAppCredentialService), std::string(kAccountKeyEntry)};
}

FbError key_error(std::string_view code, const std::string& detail) {
    net::netlog_push("ключ аккаунта: " + std::string(code) + " (" + detail + ")");
    return fb_error(code);
}

}  // namespace

void set_account_key_store(platform::CredentialStore* store) { g_store.store(store); }

FbResult<std::string> account_key() {
    auto value = key_store().read(key_entry());
    if (!value) {
        const auto& failure = value.error();
        return std::unexpected(key_error(failure.no_entry ? kNoKeyCode : kKeyStoreCode, failure.message));
    }
    // Trimming serves the blank test only; a key with spaces around it is returned with them.
    if (base::text::trim_unicode(*value).empty()) return std::unexpected(key_error(kNoKeyCode, "пустой ключ"));
    return std::move(*value);
}

FbResult<void> set_account_key(std::string key) {
    if (auto stored = key_store().store(key_entry(), key); !stored) {
        return std::unexpected(key_error(kKeyStoreCode, stored.error().message));
    }
    return {};
}

FbResult<void> remove_account_key() {
    auto removed = key_store().remove(key_entry());
    if (!removed && !removed.error().no_entry) return std::unexpected(key_error(kKeyStoreCode, removed.error().message));
    return {};
}

}  // namespace qn::fb
