#pragma once
// The notification operations of the page ("plugin:notification|
// is_permission_granted", "request_permission", "notify"), answered on the
// main thread. A click on a notification comes back as the page event
// "notification://action-performed" {id}.
#include <string_view>

#include "base/error.h"
#include "base/json_fwd.h"

namespace qn::app {

inline constexpr std::string_view notification_action_event = "notification://action-performed";

bool is_notification_op(std::string_view operation);

// Permission is granted exactly while a notification server answers;
// request_permission answers "granted" or "denied". notify takes
// {options: {id, title, body}}.
base::Result<base::json::Value> run_notification_op(std::string_view operation, const base::json::Value& args);

}  // namespace qn::app
