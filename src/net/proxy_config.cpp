/*
 * Works out which proxies apply from environment variables and the desktop's settings, with the
 * environment taking precedence. system_proxy_config fills a ProxyConfig from the environment
 * first, and fill_from_desktop then writes only to fields that are still empty. The desktop's
 * answer comes from a replaceable callback kept in a slot behind a mutex.
 */
#include <cstdlib>
#include <mutex>

#include "base/text.h"
#include "net/proxy.h"

namespace qn::net {
namespace {

std::mutex& source_mutex() {
    static std::mutex m;
    return m;
}

SystemProxySource& source_slot() {
    static SystemProxySource source;
    return source;
}

// A value that is blank or not valid UTF-8 counts as missing, so the lower-case name still gets
// its turn.
std::string first_env(std::string_view upper, std::string_view lower) {
    for (auto name : {upper, lower}) {
        if (auto v = env_value(name)) {
            auto trimmed = base::text::trim_unicode(*v);
            if (!trimmed.empty()) return std::string(trimmed);
        }
    }
    return {};
}

// "http=a:1;https=b:2" or one address for every scheme.
void fill_from_desktop(ProxyConfig& config, const SystemProxy& desktop) {
    std::string_view server = desktop.server;
    if (server.find('=') == std::string_view::npos) {
        auto one = std::string(base::text::trim_unicode(server));
        if (config.all.empty()) config.all = one;
    } else {
        std::size_t start = 0;
        while (start <= server.size()) {
            auto end = server.find_first_of(";,", start);
            if (end == std::string_view::npos) end = server.size();
            auto piece = base::text::trim_unicode(server.substr(start, end - start));
            auto eq = piece.find('=');
            if (eq != std::string_view::npos) {
                auto scheme = base::text::lowercase_ascii(piece.substr(0, eq));
                auto value = std::string(piece.substr(eq + 1));
                if (scheme == "http" && config.http.empty()) config.http = value;
                if (scheme == "https" && config.https.empty()) config.https = value;
                if (scheme == "socks" && config.all.empty()) config.all = "socks5://" + value;
            }
            start = end + 1;
        }
    }
    if (config.no_proxy.empty()) config.no_proxy = desktop.ignore_hosts;
}

}  // namespace

void set_system_proxy_source(SystemProxySource source) {
    std::lock_guard lock(source_mutex());
    source_slot() = std::move(source);
}

std::optional<SystemProxy> read_system_proxy() {
    SystemProxySource source;
    {
        // Only the copy is made under the lock. The callback runs outside it, so a slow one holds
        // up no other thread here and one that sets a new source does not deadlock.
        std::lock_guard lock(source_mutex());
        source = source_slot();
    }
    if (!source) return std::nullopt;
    try {
        return source();
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::string> env_value(std::string_view name) {
    // getenv needs a terminated string, which a string_view does not promise.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (!base::text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::string ProxyConfig::for_scheme(std::string_view scheme) const {
    // The comparison is exact, so the scheme must come in lower case. One without its own proxy
    // falls through to `all`, which may be empty.
    if (scheme == "https" && !https.empty()) return https;
    if (scheme == "http" && !http.empty()) return http;
    return all;
}

ProxyConfig system_proxy_config() {
    ProxyConfig config;
    config.https = first_env("HTTPS_PROXY", "https_proxy");
    config.http = first_env("HTTP_PROXY", "http_proxy");
    config.all = first_env("ALL_PROXY", "all_proxy");
    config.no_proxy = first_env("NO_PROXY", "no_proxy");
    // A desktop answer that names no server is ignored as a whole, its ignore_hosts included.
    if (auto desktop = read_system_proxy(); desktop && !desktop->server.empty()) fill_from_desktop(config, *desktop);
    return config;
}

}  // namespace qn::net
