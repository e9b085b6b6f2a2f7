#pragma once
// Where the maker's service is and whom the client trusts. The values come
// from the build (config::service_host), then service.json of the settings
// folder (service_host.h), and may be replaced at run time:
//   QN_SERVICE_HOST  host name, optionally with ":port"
//   QN_SERVICE_PIN   IPv4 address the pinned route connects to instead of
//                    resolving the host (empty: the pinned route resolves too)
//   QN_SERVICE_CA    PEM file of certificate authorities to trust instead of
//                    the system's store
// The environment is read once, on first use; configure_service() replaces
// the whole set (tests, before any client is built).
#include <string>
#include <string_view>

namespace qn::net {

struct ServiceSettings {
    std::string host;            // "name" or "name:port"
    std::string pinned_address;  // dotted IPv4, or empty
    std::string ca_file;         // empty: the system's trust store
    // Extra "name:port:address" entries the default client resolves by
    // itself; lets a test reach a loopback double under a real-looking name.
    std::string default_resolve;
};

ServiceSettings service_settings();
// Replaces the settings and drops the shared clients so that the next use
// builds them from the new values. Not for use while requests are running.
void configure_service(ServiceSettings settings);

// The host kept in service.json (service_host.h), which stands between the
// environment and the build; "" for none. Setting it applies to the next
// request unless QN_SERVICE_HOST is set.
void set_chosen_service_host(std::string host);
std::string chosen_service_host();
bool service_host_from_environment();

// The host part of the settings, port included when one is set.
std::string service_host();
// The host name without a port.
std::string service_host_name();
// The port requests to the service use (443 unless the host names one).
unsigned service_port();

std::string_view app_version();
std::string_view maker_site();
// "QN-Veduzade/<version> (Linux; +<site>)".
std::string user_agent_text();

}  // namespace qn::net
