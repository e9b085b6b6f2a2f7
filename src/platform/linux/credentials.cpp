// The credential store on the Secret Service (libsecret): one schema whose
// attributes are `service` and `account` (the entry name), values kept in
// the default collection, so that
//   secret-tool lookup service <service> account <name>
// finds what the program stored.
#include "platform/credentials.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qn::platform {
namespace {

// A keyring that asks for an unlock prompt nobody answers waits forever.
constexpr auto kBound = std::chrono::seconds(10);
constexpr const char* kNoAnswerText = "the secret service did not answer within 10 seconds";

const SecretSchema* schema() {
    static const SecretSchema value = [] {
        SecretSchema s{};
        s.name = "com.vestra.kestrixapp.Credential";
        // Items stored by other tools with the same attributes count too.
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &value;
}

// Cancels the call in hand when it outlasts the bound.
class Bound {
public:
    Bound() : cancellable_(g_cancellable_new()), watch_([this] { watch(); }) {}
    ~Bound() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        watch_.join();
        g_object_unref(cancellable_);
    }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

    // The store's message, or the bound's when the call was cut short.
    std::string failure(GError* error) const {
        std::string text = g_cancellable_is_cancelled(cancellable_) ? kNoAnswerText : error->message;
        g_error_free(error);
        return text;
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, kBound, [this] { return done_; })) g_cancellable_cancel(cancellable_);
    }

    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watch_;
};

class SecretServiceStore final : public CredentialStore {
public:
    CredentialResult<std::string> read(const CredentialEntry& entry) override {
        Bound bound;
        GError* error = nullptr;
        gchar* value = secret_password_lookup_sync(schema(), bound.cancellable(), &error, "service",
                                                   entry.service.c_str(), "account", entry.name.c_str(), nullptr);
        if (error != nullptr) return std::unexpected(CredentialError{false, bound.failure(error)});
        if (value == nullptr) return std::unexpected(CredentialError{true, "no entry in the secret service"});
        std::string out(value);
        secret_password_free(value);
        return out;
    }

    base::Result<void> store(const CredentialEntry& entry, std::string_view value) override {
        if (value.find('\0') != std::string_view::npos) return base::fail("credential values must not contain NUL");
        const std::string label = entry.service + " " + entry.name;
        const std::string text(value);
        Bound bound;
        GError* error = nullptr;
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                                       bound.cancellable(), &error, "service", entry.service.c_str(),
                                                       "account", entry.name.c_str(), nullptr);
        if (error != nullptr) return base::fail(bound.failure(error));
        if (!ok) return base::fail("the secret service did not store the value");
        return {};
    }

    CredentialResult<void> remove(const CredentialEntry& entry) override {
        Bound bound;
        GError* error = nullptr;
        const gboolean removed = secret_password_clear_sync(schema(), bound.cancellable(), &error, "service",
                                                            entry.service.c_str(), "account", entry.name.c_str(), nullptr);
        if (error != nullptr) return std::unexpected(CredentialError{false, bound.failure(error)});
        if (!removed) return std::unexpected(CredentialError{true, "no entry in the secret service"});
        return {};
    }
};

}  // namespace

CredentialStore& system_credential_store() {
    static SecretServiceStore store;
    return store;
}

}  // namespace qn::platform
