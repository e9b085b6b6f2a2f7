/*
 * Keeps one process-wide set of service settings and the host picked at run time, both behind one
 * mutex, and hands out copies. The set is built by the first service_settings() call, which picks
 * up a host stored before it; a host stored later is patched into the existing set. The host, name
 * and port helpers work from a fresh copy at each call.
 */
#include "net/settings.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "config/build_settings.h"
#include "net/http_client.h"

#ifndef QN_APP_VERSION
#error "QN_APP_VERSION must be defined by the build"
#endif

namespace qn::net {
namespace {

// A variable that is set but empty counts as unset, so an empty QN_SERVICE_HOST falls through to
// `fallback`.
std::string env_or(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

std::mutex& settings_mutex() {
    static std::mutex m;
    return m;
}

// The host of service.json; read and written under the settings lock.
std::string& chosen_slot() {
    static std::string host;
    return host;
}

bool host_from_environment() {
    const char* value = std::getenv("QN_SERVICE_HOST");
    return value != nullptr && *value != '\0';
}

// Takes no lock itself: both callers run under settings_mutex(), which is not recursive, so
// locking here would deadlock.
std::string host_without_environment() {
    const std::string& chosen = chosen_slot();
    return chosen.empty() ? std::string(config::service_host()) : chosen;
}

ServiceSettings from_environment() {
    ServiceSettings s;
    s.host = env_or("QN_SERVICE_HOST", host_without_environment());
    s.pinned_address = env_or("QN_SERVICE_PIN", "");
    s.ca_file = env_or("QN_SERVICE_CA", "");
    return s;
}

std::optional<ServiceSettings>& settings_slot() {
    static std::optional<ServiceSettings> slot;
    return slot;
}

}  // namespace

ServiceSettings service_settings() {
    std::lock_guard lock(settings_mutex());
    auto& slot = settings_slot();
    if (!slot) slot = from_environment();
    return *slot;
}

void configure_service(ServiceSettings settings) {
    {
        std::lock_guard lock(settings_mutex());
        settings_slot() = std::move(settings);
    }
    // Called after the inner block has released the settings lock, so the mutex is not held while
    // the clients go.
    drop_shared_clients();
}

void set_chosen_service_host(std::string host) {
    bool changed = false;
    {
        std::lock_guard lock(settings_mutex());
        chosen_slot() = std::move(host);
        auto& slot = settings_slot();
        // With no set built yet there is nothing to patch, since the first service_settings()
        // reads the slot. With QN_SERVICE_HOST set, the host in use stays and the choice is only
        // remembered.
        if (slot && !host_from_environment()) {
            std::string next = host_without_environment();
            changed = next != slot->host;
            slot->host = std::move(next);
        }
    }
    // Clients built for the old host must not serve the new one.
    if (changed) drop_shared_clients();
}

std::string chosen_service_host() {
    std::lock_guard lock(settings_mutex());
    return chosen_slot();
}

bool service_host_from_environment() { return host_from_environment(); }

std::string service_host() { return service_settings().host; }

std::string service_host_name() {
    std::string host = service_host();
    const auto colon = host.rfind(':');
    if (colon != std::string::npos) host.resize(colon);
    return host;
}

unsigned service_port() {
    const std::string host = service_host();
    const auto colon = host.rfind(':');
    if (colon == std::string::npos) return 443;
    unsigned port = 0;
    for (char c : host.substr(colon + 1)) {
        if (c < '0' || c > '9') return 443;
        port = port * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so the sum cannot overflow: "name:99999" stops here and gives
        // 443. "name:" runs no digit, leaves 0 and gives 443 too.
        if (port > 65535) return 443;
    }
    return port == 0 ? 443 : port;
}

std::string_view app_version() { return QN_APP_VERSION; }

std::string_view maker_site() { return "https://qn-veduzade.invalid"; }

std::string user_agent_text() {
    std::string ua = "QN-Veduzade/";
    ua += app_version();
    ua += " (Linux; +";
    ua += maker_site();
    ua += ")";
    return ua;
}

}  // namespace qn::net
