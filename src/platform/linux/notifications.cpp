// Notifications on libnotify. The server is asked first through GDBus with a
// short time-out, so that a session without one (or a hung one) never holds
// the main thread; libnotify then carries the notification and its action.
#include "platform/notifications.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <cstdlib>
#include <deque>
#include <utility>

namespace qn::platform {

namespace {

// Long enough for a server that the bus starts on demand.
constexpr int presence_timeout_ms = 3000;
// Notifications kept alive for their click; older ones are let go.
constexpr std::size_t kept_limit = 50;

std::function<void(std::int64_t)>& action_handler() {
    static std::function<void(std::int64_t)> handler;
    return handler;
}

std::deque<NotifyNotification*>& kept() {
    static std::deque<NotifyNotification*> list;
    return list;
}

bool session_bus_named() {
    // Without an address GLib would try to start a bus of its own.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr && address[0] != '\0';
}

void on_action(NotifyNotification* /*n*/, char* /*action*/, gpointer data) {
    auto id = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(data));
    if (action_handler()) action_handler()(id);
}

void keep(NotifyNotification* n) {
    kept().push_back(n);
    while (kept().size() > kept_limit) {
        g_object_unref(kept().front());
        kept().pop_front();
    }
}

}  // namespace

bool notification_server_present() {
    if (!session_bus_named()) return false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                  "org.freedesktop.Notifications", "GetServerInformation", nullptr,
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, presence_timeout_ms,
                                                  nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

base::Result<void> send_notification(const DesktopNotification& notification) {
    if (!notification_server_present()) return base::fail("no notification server");
    if (!notify_is_initted() && !notify_init("QN Veduzade")) return base::fail("notifications cannot start");
    NotifyNotification* n = notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr);
    notify_notification_add_action(n, "default", "Открыть", on_action,
                                   reinterpret_cast<gpointer>(static_cast<std::intptr_t>(notification.id)), nullptr);
    GError* error = nullptr;
    if (!notify_notification_show(n, &error)) {
        std::string text = error != nullptr ? error->message : "notification not shown";
        g_clear_error(&error);
        g_object_unref(n);
        return base::fail(text);
    }
    keep(n);
    return {};
}

void set_notification_action_handler(std::function<void(std::int64_t id)> handler) {
    action_handler() = std::move(handler);
}

}  // namespace qn::platform
