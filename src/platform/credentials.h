#pragma once
// The desktop's credential store: one text value per entry, an entry being a
// service name and an entry name. "No entry" is told apart from a failure,
// whose text is the store's own. Calls block for a bounded time (a store
// that never answers fails); never call them on the main thread.
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qn::platform {

// The service name under which the program keeps all its entries.
inline constexpr std::string_view kAppCredentialService = "com.vestra.kestrixapp";

struct CredentialEntry {
    std::string service;
    std::string name;
};

struct CredentialError {
    bool no_entry = false;  // the entry holds no value; else the store failed
    std::string message;
};

template <class T>
using CredentialResult = std::expected<T, CredentialError>;

// An entry of the store; refused when a name is empty or holds a NUL.
base::Result<CredentialEntry> credential_entry(std::string_view service, std::string_view name);

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual CredentialResult<std::string> read(const CredentialEntry& entry) = 0;
    // Replaces any earlier value.
    virtual base::Result<void> store(const CredentialEntry& entry, std::string_view value) = 0;
    // no_entry when there was nothing to delete.
    virtual CredentialResult<void> remove(const CredentialEntry& entry) = 0;
};

// The system's store (the Secret Service on Linux), shared by all callers.
CredentialStore& system_credential_store();

}  // namespace qn::platform
