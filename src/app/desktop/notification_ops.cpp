/*
 * Answers the page's notification operations by name: two permission questions settled by whether
 * a notification server is present, and one that checks its options and sends. The first valid
 * send also installs the click handler, which passes the clicked id back to the page as an event.
 * Names must be screened with is_notification_op first, because the dispatcher treats one it does
 * not recognise like request_permission.
 */
#include "app/desktop/notification_ops.h"

#include <string>

#include "base/json.h"
#include "platform/host.h"
#include "platform/notifications.h"

namespace qn::app {

namespace {

using base::json::Value;

// An absent or null key gives an empty string, so title and body are optional; any other value
// must pass as_string.
base::Result<std::string> text_of(const Value& options, const char* key) {
    auto it = options.find(key);
    if (it == options.end()) return std::string();
    if (it->is_null()) return std::string();
    return base::json::as_string(*it);
}

// The page learns of clicks once it has sent its first notification.
void listen_for_actions() {
    // A plain flag without a lock: calls must stay on one thread for the handler to be set once.
    static bool listening = false;
    if (listening) return;
    listening = true;
    platform::set_notification_action_handler([](std::int64_t id) {
        Value payload = Value::object();
        payload["id"] = id;
        platform::emit_to_page(std::string(notification_action_event), base::json::write(payload));
    });
}

base::Result<Value> notify(const Value& args) {
    auto options = args.find("options");
    if (options == args.end() || !options->is_object()) return base::fail("missing field `options`");
    auto id_field = options->find("id");
    if (id_field == options->end()) return base::fail("missing field `id`");
    auto id = base::json::as_i64(*id_field);
    if (!id) return std::unexpected(id.error());
    auto title = text_of(*options, "title");
    if (!title) return std::unexpected(title.error());
    auto body = text_of(*options, "body");
    if (!body) return std::unexpected(body.error());
    // Comes before the send, so a click on this very notification already finds a handler.
    listen_for_actions();
    auto sent = platform::send_notification({*id, *title, *body});
    if (!sent) return std::unexpected(sent.error());
    return Value(nullptr);
}

}  // namespace

bool is_notification_op(std::string_view operation) {
    return operation == "is_permission_granted" || operation == "request_permission" || operation == "notify";
}

base::Result<Value> run_notification_op(std::string_view operation, const Value& args) {
    if (operation == "notify") return notify(args);
    bool present = platform::notification_server_present();
    if (operation == "is_permission_granted") return Value(present);
    return Value(present ? "granted" : "denied");
}

}  // namespace qn::app
