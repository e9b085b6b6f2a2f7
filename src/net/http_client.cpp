/*
 * Turns a ClientConfig into curl options and keeps three clients that are built on first demand
 * and shared. client_for_url reduces a URL to its host and picks an accessor, which fills its slot
 * if that is still empty; apply then puts the client's options and share on each easy handle. One
 * mutex guards the slots, but it is not held while a client is being built. Dropping the clients
 * only empties the slots, so a caller that still holds a pointer keeps a working client. A handle
 * that went through apply must be cleaned up before its client is destroyed, because it points
 * into the client's share.
 */
#include "net/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "base/text.h"
#include "net/curl_global.h"
#include "net/routes.h"
#include "net/settings.h"

namespace qn::net {

// One cache of connections, DNS answers and TLS sessions per client.
struct HttpClient::Share {
    // Null when curl could not create it; apply then leaves the share off and requests run without
    // the common caches.
    CURLSH* handle = nullptr;
    curl_slist* resolve = nullptr;  // read by curl at every perform, never changed
    // One mutex per kind of shared data, indexed by curl_lock_data, so work on DNS entries does
    // not wait for work on connections.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    // The access kind is ignored: a plain mutex makes readers exclude one another too.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Share*>(user)->locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Share*>(user)->locks.at(static_cast<std::size_t>(data)).unlock();
    }

    Share() {
        curl_global();
        handle = curl_share_init();
        if (handle == nullptr) return;
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
        // curl keeps this raw pointer for the lock callbacks, so a Share must stay at one address;
        // HttpClient holds it through a unique_ptr.
        curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }
    ~Share() {
        // curl refuses to free a share that an easy handle still uses, so the handles must be gone
        // by now.
        if (handle != nullptr) curl_share_cleanup(handle);
        curl_slist_free_all(resolve);
    }
};

HttpClient::HttpClient(ClientConfig config) : config_(std::move(config)), share_(std::make_unique<Share>()) {
    for (const auto& entry : config_.resolve) share_->resolve = curl_slist_append(share_->resolve, entry.c_str());
}

// Defined here because unique_ptr needs the complete Share to delete it, and the header only
// declares that type.
HttpClient::~HttpClient() = default;

namespace {

std::string_view scheme_of(std::string_view url) {
    auto sep = url.find("://");
    return sep == std::string_view::npos ? std::string_view{} : url.substr(0, sep);
}

}  // namespace

// A later setopt replaces an earlier one, so perform can override these values for one request
// after this call. curl copies the strings, but keeps the share and the resolve list by pointer.
void HttpClient::apply(void* easy_handle, std::string_view url) const {
    CURL* easy = easy_handle;
    if (share_->handle != nullptr) curl_easy_setopt(easy, CURLOPT_SHARE, share_->handle);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    // Keeps curl from using signals for its time-outs, which would be unsafe with transfers on
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    if (config_.user_agent) curl_easy_setopt(easy, CURLOPT_USERAGENT, config_.user_agent->c_str());
    if (config_.connect_timeout.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config_.connect_timeout.count()));
    }
    if (config_.total_timeout.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(config_.total_timeout.count()));
    }
    if (config_.keepalive.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(config_.keepalive.count()));
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, static_cast<long>(config_.keepalive.count()));
    }
    if (config_.max_idle.count() > 0) curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(config_.max_idle.count()));
    if (config_.use_proxy) {
        // Chosen once, from the scheme of the first URL; a redirect to another scheme keeps this
        // proxy.
        const std::string proxy = config_.proxies.for_scheme(base::text::lowercase_ascii(scheme_of(url)));
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
        if (!config_.proxies.no_proxy.empty()) curl_easy_setopt(easy, CURLOPT_NOPROXY, config_.proxies.no_proxy.c_str());
    } else {
        // An empty string, unlike an option left unset, also makes curl ignore the proxy
        // environment variables.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }
    if (!config_.resolve.empty()) curl_easy_setopt(easy, CURLOPT_RESOLVE, share_->resolve);
    if (!config_.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, config_.ca_file.c_str());
}

namespace {

// Control characters other than tab are refused, since a line break would end the header line
// early. The cast keeps bytes from 0x80 up from counting as negative, so they pass.
bool valid_header_value(std::string_view text) {
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
    }
    return true;
}

// "a.b.c.d:port" → the parts; nullopt when it is not one.
std::optional<std::pair<std::string, unsigned>> parse_socket_address(std::string_view text) {
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string ip(text.substr(0, colon));
    in_addr addr{};
    if (inet_pton(AF_INET, ip.c_str(), &addr) != 1) return std::nullopt;
    auto port_text = text.substr(colon + 1);
    // Five digits at most keep the sum at 99999 or below, so it cannot overflow; "70000" gets past
    // this line and fails the range check after the loop.
    if (port_text.empty() || port_text.size() > 5) return std::nullopt;
    unsigned port = 0;
    for (char c : port_text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port > 65535) return std::nullopt;
    return std::pair{ip, port};
}

// An empty pointer means "not built yet"; the mutex guards the pointers, not the clients behind
// them.
struct Slots {
    std::mutex mutex;
    ClientPtr default_client;
    ClientPtr pinned;
    ClientPtr local;
};

Slots& slots() {
    static Slots s;
    return s;
}

// The slot is tested again after building, because two threads may build at once: the first to
// store wins, the other's client is discarded, and both return the stored one.
template <class Build>
ClientPtr shared(ClientPtr Slots::*slot, Build build) {
    auto& s = slots();
    {
        std::lock_guard lock(s.mutex);
        if (s.*slot) return s.*slot;
    }
    ClientPtr built = build();  // outside the lock: building reads settings and the proxy source
    std::lock_guard lock(s.mutex);
    if (!(s.*slot)) s.*slot = std::move(built);
    return s.*slot;
}

}  // namespace

ClientPtr build_http_client(std::optional<AddressOverride> override) {
    const auto settings = service_settings();
    ClientConfig config;
    config.kind = override ? ClientKind::pinned : ClientKind::default_client;
    const std::string ua = user_agent_text();
    // A User-Agent that cannot be sent gives a client of kind fallback with the system's proxies;
    // the override, time limits and CA file are not applied to it.
    if (!valid_header_value(ua)) {
        ClientConfig fallback;
        fallback.proxies = system_proxy_config();
        return std::make_shared<HttpClient>(std::move(fallback));
    }
    config.user_agent = ua;
    config.connect_timeout = std::chrono::seconds(15);
    config.total_timeout = std::chrono::seconds(60);
    config.keepalive = std::chrono::seconds(60);
    config.max_idle = std::chrono::seconds(90);
    config.ca_file = settings.ca_file;
    if (override) {
        config.use_proxy = false;
        if (auto addr = parse_socket_address(override->second)) {
            // The address replaces name resolution for the host at the port of the request.
            config.resolve.push_back(override->first + ":" + std::to_string(service_port()) + ":" + addr->first);
        }
    } else {
        config.proxies = system_proxy_config();
        if (!settings.default_resolve.empty()) config.resolve.push_back(settings.default_resolve);
    }
    return std::make_shared<HttpClient>(std::move(config));
}

ClientPtr service_client_default() {
    return shared(&Slots::default_client, [] { return build_http_client(std::nullopt); });
}

ClientPtr service_client_pinned() {
    return shared(&Slots::pinned, [] {
        const auto settings = service_settings();
        const std::string address = settings.pinned_address + ":443";
        // A pinned address that does not parse fills this slot with a default client, which keeps
        // its proxies; passing it on as an override would turn them off.
        if (!parse_socket_address(address)) return build_http_client(std::nullopt);
        return build_http_client(AddressOverride{service_host_name(), address});
    });
}

ClientPtr local_client() {
    return shared(&Slots::local, [] {
        ClientConfig config;
        config.kind = ClientKind::local;
        config.use_proxy = false;
        // A loopback server that accepts and never answers must not hold a caller forever.
        config.connect_timeout = std::chrono::seconds(5);
        config.total_timeout = std::chrono::seconds(300);
        config.ca_file = service_settings().ca_file;
        return std::make_shared<HttpClient>(std::move(config));
    });
}

void drop_shared_clients() {
    auto& s = slots();
    std::lock_guard lock(s.mutex);
    s.default_client.reset();
    s.pinned.reset();
    s.local.reset();
}

std::string url_host(std::string_view url) {
    const std::string text = base::text::lowercase_ascii(base::text::trim_unicode(url));
    std::string_view rest = text;
    // The first "://" ends the scheme and the first "/", "?" or "#" the
    // authority: a signed address may carry other addresses in its query.
    if (auto sep = rest.find("://"); sep != std::string_view::npos) rest.remove_prefix(sep + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    // A bracketed IPv6 address contains colons, so it is cut at the bracket instead: "[::1]:80"
    // gives "::1".
    if (rest.starts_with('[')) {
        rest = rest.substr(0, rest.find(']'));
        while (rest.starts_with('[')) rest.remove_prefix(1);
    } else {
        rest = rest.substr(0, rest.find(':'));
    }
    return std::string(rest);
}

// Expects lower case without brackets, as url_host returns it. Names are never looked up; only the
// text decides.
bool host_is_local(std::string_view host) {
    const std::string h(host);
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) {
        const std::uint32_t address = ntohl(v4.s_addr);
        return (address >> 24) == 127 || address == 0;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
        static const in6_addr any = IN6ADDR_ANY_INIT;
        static const in6_addr loop = IN6ADDR_LOOPBACK_INIT;
        return std::memcmp(&v6, &any, sizeof v6) == 0 || std::memcmp(&v6, &loop, sizeof v6) == 0;
    }
    return host == "localhost" || host.ends_with(".localhost");
}

ClientPtr client_for_url(std::string_view url) {
    // Asked first, so a service host that is itself a loopback address gets the local client.
    if (host_is_local(url_host(url))) return local_client();
    // Decided by the parsed host: an address that merely mentions the
    // service host somewhere (a path, a query) must not skip the proxy.
    if (url_host(url) == base::text::lowercase_ascii(service_host_name()) && route_last_working() == kRoutePinned) {
        return service_client_pinned();
    }
    return service_client_default();
}

}  // namespace qn::net
