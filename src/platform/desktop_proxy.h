#pragma once
// The desktop's own proxy settings (GNOME's org.gnome.system.proxy).
#include <optional>
#include <string>

namespace qn::platform {

struct DesktopProxy {
    std::string server;          // "http=host:port;https=host:port", or empty
    std::string autoconfig_url;  // the automatic configuration address, or empty
    std::string ignore_hosts;    // comma-separated
};

// Nothing when the desktop keeps no proxy settings or they are switched off.
std::optional<DesktopProxy> desktop_proxy();

}  // namespace qn::platform
