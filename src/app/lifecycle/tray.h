#pragma once
// The tray: its menu, what its items do, and the Pomodoro line the page sets.
// The native side never quits from the tray; it tells the page.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/command_args.h"
#include "base/error.h"
#include "platform/tray.h"

namespace qn::app {

inline constexpr std::string_view tray_open_id = "tray-open";
inline constexpr std::string_view tray_quick_add_id = "tray-quick-add";
inline constexpr std::string_view tray_pomodoro_id = "tray-pomodoro";
inline constexpr std::string_view tray_exit_id = "tray-exit";
inline constexpr std::string_view tray_quick_add_event = "tray-quick-add";
inline constexpr std::string_view tray_exit_event = "tray-exit-requested";
inline constexpr std::string_view tray_tooltip = "QN Veduzade";

// The menu in its order; the Pomodoro line is information only.
std::vector<platform::TrayItem> tray_menu_items();

// What the handlers do to the world; main thread.
struct TrayActions {
    std::function<void()> show_main_window;
    std::function<void(std::string_view event)> emit;  // null payload
};

// The window and the page of this process.
TrayActions live_tray_actions();

void tray_menu_event(std::string_view id, const TrayActions& actions);

enum class TrayIconEvent { activated, other };
void tray_icon_event(TrayIconEvent event, const TrayActions& actions);

// Shows the window "main" and gives it the focus; a minimised window stays so.
void show_main_window();

// The tray of this process, registered once by the setup step.
struct TrayState {
    std::unique_ptr<platform::Tray> tray;
};

// Builds the menu and the icon. Fails only when the menu cannot be made.
base::Result<std::shared_ptr<TrayState>> build_tray(const std::string& application_id);

struct TrayLabelArgs {
    std::string text;
    static constexpr auto fields = std::tuple{arg("text", &TrayLabelArgs::text)};
};

// The label exactly as given; the line stays greyed.
base::Result<void> set_tray_pomodoro_label(TrayState& state, const TrayLabelArgs& args);

// True while a tray host shows the icon; without one, closing the window
// must end the program instead of hiding it.
bool tray_shown(const TrayState* state);

}  // namespace qn::app
