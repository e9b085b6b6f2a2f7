#pragma once
// A credential store in memory whose calls can be made to fail with a
// chosen message, for the paths where the system's store breaks.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "platform/credentials.h"

namespace qn::fakes {

class MemoryCredentials final : public platform::CredentialStore {
public:
    std::optional<std::string> failure;        // every call fails with this message
    std::optional<std::string> store_failure;  // storing fails with this message

    platform::CredentialResult<std::string> read(const platform::CredentialEntry& entry) override {
        if (failure) return std::unexpected(platform::CredentialError{false, *failure});
        auto it = values.find(key(entry));
        if (it == values.end()) return std::unexpected(platform::CredentialError{true, "no entry"});
        return it->second;
    }
    base::Result<void> store(const platform::CredentialEntry& entry, std::string_view value) override {
        if (failure) return base::fail(*failure);
        if (store_failure) return base::fail(*store_failure);
        values[key(entry)] = std::string(value);
        return {};
    }
    platform::CredentialResult<void> remove(const platform::CredentialEntry& entry) override {
        if (failure) return std::unexpected(platform::CredentialError{false, *failure});
        if (values.erase(key(entry)) == 0) return std::unexpected(platform::CredentialError{true, "no entry"});
        return {};
    }

    std::map<std::pair<std::string, std::string>, std::string> values;

private:
    static std::pair<std::string, std::string> key(const platform::CredentialEntry& e) { return {e.service, e.name}; }
};

}  // namespace qn::fakes
