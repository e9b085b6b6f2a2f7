// The end of the session on Linux: the session manager and systemd end the
// program with SIGTERM (SIGHUP when its terminal goes), and logind announces
// a shutdown with PrepareForShutdown(true). A "delay" inhibitor taken at
// start gives the program its few seconds between the announcement and the
// end; it is closed once the program is done.
#include "platform/session_end.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

namespace qn::platform {

namespace {

struct Watch {
    std::function<void()> on_end;
    bool ended = false;
    GDBusConnection* system_bus = nullptr;
    guint subscription = 0;
    int delay_fd = -1;
    std::string who;
};

Watch& watch() {
    static Watch instance;
    return instance;
}

void end_once() {
    auto& w = watch();
    if (w.ended) return;
    w.ended = true;
    if (w.on_end) w.on_end();
}

gboolean on_signal(gpointer /*unused*/) {
    end_once();
    return G_SOURCE_CONTINUE;
}

void on_prepare_for_shutdown(GDBusConnection* /*bus*/, const gchar* /*sender*/, const gchar* /*path*/,
                             const gchar* /*interface*/, const gchar* /*signal*/, GVariant* parameters,
                             gpointer /*unused*/) {
    gboolean starting = FALSE;
    g_variant_get(parameters, "(b)", &starting);
    if (starting != FALSE) end_once();
}

void on_inhibited(GObject* source, GAsyncResult* result, gpointer /*unused*/) {
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, nullptr);
    if (reply != nullptr && fds != nullptr && g_unix_fd_list_get_length(fds) > 0) {
        watch().delay_fd = g_unix_fd_list_get(fds, 0, nullptr);
    }
    if (reply != nullptr) g_variant_unref(reply);
    if (fds != nullptr) g_object_unref(fds);
}

void on_system_bus(GObject* /*source*/, GAsyncResult* result, gpointer /*unused*/) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (bus == nullptr) return;  // no system bus (a container): signals only
    auto& w = watch();
    w.system_bus = bus;
    w.subscription = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForShutdown",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_shutdown, nullptr, nullptr);
    g_dbus_connection_call_with_unix_fd_list(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "shutdown", w.who.c_str(), "saving open work", "delay"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr, on_inhibited, nullptr);
}

}  // namespace

void watch_session_end(const std::string& who, std::function<void()> on_end) {
    auto& w = watch();
    if (w.on_end) return;
    w.on_end = std::move(on_end);
    w.who = who;
    g_unix_signal_add(SIGTERM, on_signal, nullptr);
    g_unix_signal_add(SIGHUP, on_signal, nullptr);
    g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, on_system_bus, nullptr);
}

void release_session_delay() {
    auto& w = watch();
    if (w.delay_fd >= 0) {
        ::close(w.delay_fd);
        w.delay_fd = -1;
    }
}

}  // namespace qn::platform
