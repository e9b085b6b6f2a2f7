#pragma once
// The system's proxy settings as the default client uses them and as the
// network report shows them.
//
// On this system "the system's settings" are the desktop's proxy settings
// (supplied by the platform layer through set_system_proxy_source, e.g. from
// GNOME's org.gnome.system.proxy) and the usual environment variables, read
// in both letter cases.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn::net {

// What the desktop says. Empty members: not configured.
struct SystemProxy {
    // Manual proxies as the desktop lists them, e.g. "http=proxy:3128;https=proxy:3128"
    // or a single "proxy:3128" for every scheme.
    std::string server;
    std::string autoconfig_url;  // an automatic configuration script (not evaluated)
    std::string ignore_hosts;    // comma-separated hosts that bypass the proxy
};

using SystemProxySource = std::function<std::optional<SystemProxy>()>;
// The default source answers nothing. Set once at start, before the first request.
void set_system_proxy_source(SystemProxySource source);
std::optional<SystemProxy> read_system_proxy();

// Environment value of the first of `names` that is set and valid UTF-8.
std::optional<std::string> env_value(std::string_view name);

// The proxies the default client uses, fixed when it is built.
struct ProxyConfig {
    std::string http;   // for http:// addresses
    std::string https;  // for https:// addresses
    std::string all;    // for any scheme without its own
    std::string no_proxy;

    // The proxy for a URL of this scheme, "" for none.
    std::string for_scheme(std::string_view scheme) const;
};

// The environment first (HTTPS_PROXY/https_proxy, HTTP_PROXY/http_proxy,
// ALL_PROXY/all_proxy, NO_PROXY/no_proxy), then the desktop's settings for
// what the environment leaves open.
ProxyConfig system_proxy_config();

// One line naming every configured proxy, masked (user information and
// queries removed); "нет" when none is configured.
std::string proxy_summary();
// One piece of a proxy value, cleaned; nullopt when it fails the check.
std::optional<std::string> mask_proxy_entry(std::string_view piece);

}  // namespace qn::net
