#pragma once
// The account key of the maker's services, kept in the desktop's credential
// store as the entry "account-key" of the program's service name. Fetched
// before every review call that needs it; never cached, logged or answered.
#include <string>
#include <string_view>

#include "fb/api/fb_error.h"
#include "platform/credentials.h"

namespace qn::fb {

inline constexpr std::string_view kAccountKeyEntry = "account-key";

// No entry, or a blank value: "no_key". The store failing: "key_store".
// Both with an empty message (http 0, data null): the interface says them
// in the user's language; the store's own text goes to the network journal.
inline constexpr std::string_view kNoKeyCode = "no_key";
inline constexpr std::string_view kKeyStoreCode = "key_store";

// The store the key lives in; null puts back the system's (tests use a
// memory store). Set before calls run.
void set_account_key_store(platform::CredentialStore* store);

// The key as stored, or the store's error. Blocks on the store: never on the main thread.
FbResult<std::string> account_key();

// Replaces the stored key; "key_store" on failure.
FbResult<void> set_account_key(std::string key);

// Removes the stored key; none stored is no failure. "key_store" on failure.
FbResult<void> remove_account_key();

}  // namespace qn::fb
