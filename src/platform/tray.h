#pragma once
// The notification-area icon with its menu. A desktop without a tray host (or
// without the indicator library) still gets a tray object: it keeps its
// labels and reports that no host shows it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace qn::platform {

struct TrayItem {
    std::string id;
    std::string label;
    bool enabled = true;
};

struct TrayConfig {
    std::string application_id;  // names the indicator and its icon file
    std::string tooltip;
    std::vector<TrayItem> items;  // in menu order
    std::uint32_t icon_width = 0;
    std::uint32_t icon_height = 0;
    std::vector<std::uint8_t> icon_rgba;
    // Main thread. The id of the chosen item.
    std::function<void(const std::string& id)> on_menu;
    // Main thread. The icon itself was activated (where the host supports it).
    std::function<void()> on_activate;
};

class Tray {
public:
    virtual ~Tray() = default;
    // Main thread. Fails when no item has that id.
    virtual base::Result<void> set_label(const std::string& id, const std::string& text) = 0;
    virtual std::string label(const std::string& id) const = 0;
    // True while a tray host shows the icon. Any thread.
    virtual bool host_present() const = 0;
};

// Main thread, after the host started. Fails only when the menu cannot be made.
base::Result<std::unique_ptr<Tray>> create_tray(TrayConfig config);

}  // namespace qn::platform
