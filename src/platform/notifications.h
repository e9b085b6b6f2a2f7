#pragma once
// Desktop notifications over the session bus. Linux has no per-program
// permission: notifications may be sent exactly while a server answers.
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"

namespace qn::platform {

struct DesktopNotification {
    std::int64_t id = 0;  // handed back when the user clicks it
    std::string title;
    std::string body;
};

// Main thread. Asks the bus, with a bound wait, whether a notification server answers.
bool notification_server_present();

// Main thread. Shows the notification with a default action.
base::Result<void> send_notification(const DesktopNotification& notification);

// Main thread. Called on the main thread with the id of a clicked notification.
void set_notification_action_handler(std::function<void(std::int64_t id)> handler);

}  // namespace qn::platform
