#include "app/dispatch/reply.h"

namespace qn::app {

FailureForm failure_form_of(std::string_view command) {
    return command.starts_with("fb_") && command != "fb_file_info" ? FailureForm::review : FailureForm::text;
}

platform::CommandReply reject_text(std::string_view text) {
    return {false, base::json::write(base::json::Value(text)), {}};
}

platform::CommandReply reject_review(const ReviewError& error) {
    base::json::Value object = base::json::Value::object();
    object["code"] = error.code;
    object["message"] = error.message;
    object["http"] = error.http;
    object["data"] = error.data;
    return {false, base::json::write(object), {}};
}

platform::CommandReply reject(const base::Error& error, FailureForm form) {
    if (form == FailureForm::text) return reject_text(error.message);
    return reject_review(ReviewError{"internal", error.message, 0, nullptr});
}

platform::CommandReply reject_value(const base::json::Value& error) { return {false, base::json::write(error), {}}; }

}  // namespace qn::app
