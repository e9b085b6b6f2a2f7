/*
 * Deletes a fixed list of provider keys from the credential store in the background and reports
 * the outcome on standard error.
 */
#include "agg/old_keys.h"

#include <cstdio>

#include "base/runtime.h"

namespace qn::agg {

std::string remove_old_provider_keys(platform::CredentialStore& store) {
    std::string removed;
    std::string failed;
    for (const char* provider : {"anthropic", "openai", "gemini", "deepseek", "grok"}) {
        auto entry = platform::credential_entry(platform::kAppCredentialService, std::string("api-key-") + provider);
        // A provider whose entry cannot be formed is skipped without a report.
        if (!entry) continue;
        auto gone = store.remove(*entry);
        if (gone) {
            // One failure does not stop the loop. Only the first failure's message is kept, while
            // removed providers are all listed, so the answer may hold two lines.
            removed += (removed.empty() ? "" : ", ") + std::string(provider);
        } else if (!gone.error().no_entry && failed.empty()) {
            failed = gone.error().message;
        }
    }
    std::string out;
    if (!removed.empty()) out += "старые API-ключи удалены из хранилища ОС: " + removed + "\n";
    if (!failed.empty()) out += "старые API-ключи не удалились из хранилища ОС: " + failed + "\n";
    return out;
}

void start_old_key_removal() {
    (void)base::Runtime::global().spawn_blocking([] {
        const std::string line = remove_old_provider_keys(platform::system_credential_store());
        if (!line.empty()) std::fputs(line.c_str(), stderr);
    });
}

}  // namespace qn::agg
