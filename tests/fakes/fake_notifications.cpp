/*
 * Stands in for the desktop's notification service on the session bus. start() launches a thread
 * that opens its own connection, exports the object, claims the name and runs a GLib loop; the
 * outcome comes back through `owned`. Calls are handled on that thread and recorded under the
 * mutex, where received() copies them. Signals are handed to the same thread, so the connection is
 * used there alone.
 */
#include "fakes/fake_notifications.h"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qn::fakes {

namespace {

// GDBus checks incoming calls against this description, so the argument types of Notify must stay
// in step with the format string that unpacks them in on_call.
constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* iface = "org.freedesktop.Notifications";

}  // namespace

// The mutex guards `received`, `next_id` and `owned`. `bus` has no lock because it is set and used
// on the serving thread.
struct FakeNotificationServer::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<ReceivedNotification> received;
    std::uint32_t next_id = 1;
    int owned = 0;  // 0 waiting, 1 owned, -1 lost
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    std::thread thread;
};

namespace {

using State = FakeNotificationServer::State;

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
             GDBusMethodInvocation* call, gpointer data) {
    auto* state = static_cast<State*>(data);
    std::string name = method;
    if (name == "GetCapabilities") {
        // The "^as" format reads strings up to the null pointer, so the list has to end with one.
        const gchar* caps[] = {"actions", "body", nullptr};
        g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(call, g_variant_new("(ssss)", "qn-fake", "qn", "1", "1.2"));
    } else if (name == "CloseNotification") {
        // Null stands for an empty reply. The call is neither recorded nor followed by a
        // NotificationClosed signal.
        g_dbus_method_invocation_return_value(call, nullptr);
    } else if (name == "Notify") {
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        guint32 replaces = 0;
        GVariantIter* actions = nullptr;
        GVariant* hints = nullptr;
        gint32 timeout = 0;
        // "&s" borrows the strings from `params`, so they are copied into the item below before
        // the reply ends the call. The iterator and the hints are owned here and released after
        // use.
        g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
        // Actions arrive as one flat list of alternating keys and labels and are kept that way, so
        // one button makes two entries.
        ReceivedNotification item{0, app, summary, body, {}};
        const gchar* action = nullptr;
        while (g_variant_iter_next(actions, "&s", &action)) item.actions.emplace_back(action);
        g_variant_iter_free(actions);
        g_variant_unref(hints);
        {
            std::lock_guard lock(state->mutex);
            // A replacement keeps its id and uses up no new one: calls replacing 0, 1 and 0 get
            // ids 1, 1 and 2. It is still appended, so the record shows both versions.
            item.id = replaces != 0 ? replaces : state->next_id++;
            state->received.push_back(item);
        }
        state->changed.notify_all();
        g_dbus_method_invocation_return_value(call, g_variant_new("(u)", item.id));
    } else {
        g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

void set_owned(State* state, int value) {
    {
        std::lock_guard lock(state->mutex);
        state->owned = value;
    }
    state->changed.notify_all();
}

void serve(State* state, const std::string& address) {
    // Must precede the connection and registration, because GDBus delivers their callbacks to the
    // context that is the thread's default at that moment. Every return path pops it again.
    g_main_context_push_thread_default(state->context);
    GError* error = nullptr;
    // A private connection instead of the process-wide shared one, so closing it at the end
    // affects no other user of the bus.
    state->bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (state->bus == nullptr) {
        g_clear_error(&error);
        set_owned(state, -1);
        g_main_context_pop_thread_default(state->context);
        return;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    // Exported before the name is claimed, so a client that sees the name finds the object behind
    // it.
    g_dbus_connection_register_object(state->bus, object_path, node->interfaces[0], &vtable, state, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // Without queueing, a name already held by another service is reported as lost at once, and
    // start() returns false instead of waiting for its turn.
    g_bus_own_name_on_connection(
        state->bus, iface, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer data) { set_owned(static_cast<State*>(data), 1); },
        [](GDBusConnection*, const gchar*, gpointer data) { set_owned(static_cast<State*>(data), -1); }, state,
        nullptr);
    g_main_loop_run(state->loop);
    g_dbus_connection_close_sync(state->bus, nullptr, nullptr);
    g_object_unref(state->bus);
    g_main_context_pop_thread_default(state->context);
}

}  // namespace

// Context and loop exist before the thread does, so the serving thread and the destructor can rely
// on them.
FakeNotificationServer::FakeNotificationServer() : state_(std::make_unique<State>()) {
    state_->context = g_main_context_new();
    state_->loop = g_main_loop_new(state_->context, FALSE);
}

// The thread must have left the loop before loop and context are released. If start() never
// launched one, there is nothing to join.
FakeNotificationServer::~FakeNotificationServer() {
    if (state_->thread.joinable()) {
        g_main_loop_quit(state_->loop);
        state_->thread.join();
    }
    g_main_loop_unref(state_->loop);
    g_main_context_unref(state_->context);
}

// Returns false without a bus address, when connecting fails, when the name is taken, or after 10
// seconds without a result. Call it once per object: assigning over a running thread terminates
// the program.
bool FakeNotificationServer::start() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address == nullptr || address[0] == '\0') return false;
    state_->thread = std::thread(serve, state_.get(), std::string(address));
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->owned != 0; });
    return state_->owned == 1;
}

std::vector<ReceivedNotification> FakeNotificationServer::received() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

// Needs a successful start(), since the signal goes out on its connection and from its loop. May
// return before the signal is sent.
void FakeNotificationServer::invoke_action(std::uint32_t id, const std::string& key) {
    struct Signal {
        State* state;
        std::uint32_t id;
        std::string key;
    };
    // The context is run by the serving thread, so the lambda is queued there. GLib calls the last
    // function once the lambda is done with, which frees the Signal.
    g_main_context_invoke_full(
        state_->context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Signal*>(data);
            // The null destination broadcasts the signal to every subscriber, whichever client
            // sent the notification.
            g_dbus_connection_emit_signal(s->state->bus, nullptr, object_path, iface, "ActionInvoked",
                                          g_variant_new("(us)", s->id, s->key.c_str()), nullptr);
            return G_SOURCE_REMOVE;
        },
        new Signal{state_.get(), id, key}, [](gpointer data) { delete static_cast<Signal*>(data); });
}

}  // namespace qn::fakes
