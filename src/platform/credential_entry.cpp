/*
 * Checks both names before an entry is built, so a bad one fails early.
 */
#include "platform/credentials.h"

namespace qn::platform {

base::Result<CredentialEntry> credential_entry(std::string_view service, std::string_view name) {
    if (service.empty() || name.empty()) return base::fail("credential entry names must not be empty");
    // A NUL would cut the name short if read as a C string.
    if (service.find('\0') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return base::fail("credential entry names must not contain NUL");
    }
    return CredentialEntry{std::string(service), std::string(name)};
}

}  // namespace qn::platform
