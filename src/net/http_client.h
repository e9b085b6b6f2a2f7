#pragma once
// The three process-wide HTTP clients and the choice between them.
//
// A client is a fixed set of connection options plus a shared cache of
// connections, name lookups and TLS sessions; requests on it reuse
// connections across threads. Clients are built on first use and shared.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/proxy.h"

namespace qn::net {

enum class ClientKind { default_client, pinned, local, fallback };

struct ClientConfig {
    ClientKind kind = ClientKind::fallback;
    std::optional<std::string> user_agent;
    std::chrono::milliseconds connect_timeout{0};  // 0: the library's default
    std::chrono::milliseconds total_timeout{0};    // 0: none
    std::chrono::seconds keepalive{0};             // 0: no TCP keep-alive
    std::chrono::seconds max_idle{0};              // 0: the library's default
    bool use_proxy = true;                         // false: neither desktop nor environment proxies
    ProxyConfig proxies;                           // used when use_proxy
    std::vector<std::string> resolve;              // "name:port:address" overrides
    std::string ca_file;                           // empty: the system's trust store
};

class HttpClient {
public:
    explicit HttpClient(ClientConfig config);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    ClientKind kind() const { return config_.kind; }
    const ClientConfig& config() const { return config_; }

    // Puts this client's options on a libcurl easy handle (a CURL*) for `url`.
    void apply(void* easy, std::string_view url) const;

    struct Share;

private:
    ClientConfig config_;
    std::unique_ptr<Share> share_;
};

using ClientPtr = std::shared_ptr<const HttpClient>;

// A host name and the socket address ("a.b.c.d:port") it must resolve to.
using AddressOverride = std::pair<std::string, std::string>;

// The default settings with the User-Agent and time-outs; an override also
// turns every proxy off. An override address that does not parse is ignored.
ClientPtr build_http_client(std::optional<AddressOverride> override);

ClientPtr service_client_default();
ClientPtr service_client_pinned();
ClientPtr local_client();
// Drops the shared clients; the next accessor call builds them anew.
void drop_shared_clients();

// The host of a URL as client_for_url sees it (lower case, no port).
std::string url_host(std::string_view url);
bool host_is_local(std::string_view host);

// The local client for loopback hosts; the pinned client for the service
// host while the pinned route works; else the default client.
ClientPtr client_for_url(std::string_view url);

}  // namespace qn::net
