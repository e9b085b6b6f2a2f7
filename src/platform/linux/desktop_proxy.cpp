/*
 * Turns the GNOME desktop's proxy settings into one proxy description, or nothing when no proxy
 * applies. The mode picks the source: fixed servers from the per-scheme schemas, or the location
 * of a configuration script. The bypass list is read in either case but does not count as a proxy
 * by itself.
 */
#include <gio/gio.h>

#include <string>

#include "platform/desktop_proxy.h"

namespace qn::platform {

namespace {

// A settings object for `schema` only when it is installed: GSettings aborts
// the process on an unknown schema.
GSettings* settings_if_installed(const char* schema) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return nullptr;
    GSettingsSchema* found = g_settings_schema_source_lookup(source, schema, TRUE);
    if (found == nullptr) return nullptr;
    // The lookup only proves that the schema exists; g_settings_new finds it again by name, so
    // this reference can go first.
    g_settings_schema_unref(found);
    return g_settings_new(schema);
}

std::string text_of(GSettings* settings, const char* key) {
    gchar* value = g_settings_get_string(settings, key);
    std::string out = value != nullptr ? value : "";
    g_free(value);
    return out;
}

std::string host_port(const char* schema, const char* scheme) {
    GSettings* settings = settings_if_installed(schema);
    if (settings == nullptr) return {};
    std::string host = text_of(settings, "host");
    const int port = g_settings_get_int(settings, "port");
    g_object_unref(settings);
    // An empty host or a port of 0 counts as not set, and the caller skips the empty text.
    if (host.empty() || port <= 0) return {};
    return std::string(scheme) + "=" + host + ":" + std::to_string(port);
}

std::string ignore_list(GSettings* settings) {
    gchar** hosts = g_settings_get_strv(settings, "ignore-hosts");
    std::string out;
    for (gchar** h = hosts; h != nullptr && *h != nullptr; ++h) {
        if (!out.empty()) out += ',';
        out += *h;
    }
    g_strfreev(hosts);
    return out;
}

}  // namespace

std::optional<DesktopProxy> desktop_proxy() {
    GSettings* proxy = settings_if_installed("org.gnome.system.proxy");
    if (proxy == nullptr) return std::nullopt;
    const std::string mode = text_of(proxy, "mode");
    DesktopProxy out;
    if (mode == "manual") {
        // Host "a" with port 80 for http and "b" with port 443 for https give
        // "http=a:80;https=b:443".
        for (const auto& part : {host_port("org.gnome.system.proxy.http", "http"),
                                 host_port("org.gnome.system.proxy.https", "https")}) {
            if (part.empty()) continue;
            if (!out.server.empty()) out.server += ';';
            out.server += part;
        }
    } else if (mode == "auto") {
        out.autoconfig_url = text_of(proxy, "autoconfig-url");
    }
    out.ignore_hosts = ignore_list(proxy);
    g_object_unref(proxy);
    if (out.server.empty() && out.autoconfig_url.empty()) return std::nullopt;
    return out;
}

}  // namespace qn::platform
