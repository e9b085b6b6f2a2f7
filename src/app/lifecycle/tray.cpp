/*
 * Builds the tray icon and its menu and turns clicks into window calls and page events. The two
 * callbacks given to the platform fetch the live actions when they run and pass them to the
 * handlers, which therefore also work with substitute actions. The finished tray is held in
 * TrayState, which the label setter and the visibility check use.
 */
#include "app/lifecycle/tray.h"

#include "config/window_icon.h"
#include "platform/host.h"
#include "platform/window.h"

namespace qn::app {

std::vector<platform::TrayItem> tray_menu_items() {
    // The id strings come back through on_menu when an item is chosen, and the Pomodoro id also
    // addresses that line in set_label, so both sides must use the same constants.
    return {
        {std::string(tray_open_id), "Открыть", true},
        {std::string(tray_quick_add_id), "Быстро добавить задачу", true},
        {std::string(tray_pomodoro_id), "Помодоро: не запущен", false},
        {std::string(tray_exit_id), "Выход", true},
    };
}

void show_main_window() {
    platform::window_show();
    platform::window_set_focus();
}

TrayActions live_tray_actions() {
    return TrayActions{show_main_window, [](std::string_view event) { platform::emit_to_page(std::string(event), "null"); }};
}

// An id without a branch, the Pomodoro one included, does nothing.
void tray_menu_event(std::string_view id, const TrayActions& actions) {
    if (id == tray_quick_add_id) {
        actions.show_main_window();
        actions.emit(tray_quick_add_event);
    } else if (id == tray_open_id) {
        actions.show_main_window();
    } else if (id == tray_exit_id) {
        actions.emit(tray_exit_event);
    }
}

void tray_icon_event(TrayIconEvent event, const TrayActions& actions) {
    if (event == TrayIconEvent::activated) actions.show_main_window();
}

base::Result<std::shared_ptr<TrayState>> build_tray(const std::string& application_id) {
    platform::TrayConfig config;
    config.application_id = application_id;
    config.tooltip = std::string(tray_tooltip);
    config.items = tray_menu_items();
    config::WindowIcon icon = config::default_window_icon();
    config.icon_width = icon.width;
    config.icon_height = icon.height;
    config.icon_rgba = std::move(icon.rgba);
    config.on_menu = [](const std::string& id) { tray_menu_event(id, live_tray_actions()); };
    config.on_activate = [] { tray_icon_event(TrayIconEvent::activated, live_tray_actions()); };
    auto tray = platform::create_tray(std::move(config));
    // Returns before a TrayState exists, so a successful result holds the tray that was created.
    if (!tray) return std::unexpected(tray.error());
    auto state = std::make_shared<TrayState>();
    state->tray = std::move(*tray);
    return state;
}

base::Result<void> set_tray_pomodoro_label(TrayState& state, const TrayLabelArgs& args) {
    if (!state.tray) return base::fail("the tray is not built");
    return state.tray->set_label(std::string(tray_pomodoro_id), args.text);
}

// The tests run from left to right: a null state or an unbuilt tray answers false before the host
// is asked.
bool tray_shown(const TrayState* state) { return state != nullptr && state->tray && state->tray->host_present(); }

}  // namespace qn::app
