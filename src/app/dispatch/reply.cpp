/*
 * Builds the replies that are not plain JSON successes: rejections, whose value is JSON text, and
 * raw text replies, whose text travels beside a JSON "null" with its own type. Every rejection
 * goes through the JSON writer, and every raw text is made valid UTF-8 before it is handed over.
 */
#include "app/dispatch/reply.h"

#include "app/dispatch/body_roads.h"
#include "base/text.h"

namespace qn::app {

FailureForm failure_form_of(std::string_view command) {
    // The test is on the exact prefix, so "qn_test_fb_call" yields the text form here; the review
    // rows pass the review form themselves instead of asking this function.
    return command.starts_with("fb_") && command != "fb_file_info" ? FailureForm::review : FailureForm::text;
}

platform::CommandReply reject_text(std::string_view text) {
    return {false, base::json::write(base::json::Value(text)), {}, {}};
}

platform::CommandReply reject_review(const ReviewError& error) {
    base::json::Value object = base::json::Value::object();
    object["code"] = error.code;
    object["message"] = error.message;
    object["http"] = error.http;
    object["data"] = error.data;
    return {false, base::json::write(object), {}, {}};
}

platform::CommandReply reject(const base::Error& error, FailureForm form) {
    if (form == FailureForm::text) return reject_text(error.message);
    return reject_review(ReviewError{"internal", error.message, 0, nullptr});
}

platform::CommandReply reject_value(const base::json::Value& error) { return {false, base::json::write(error), {}, {}}; }

// The page decodes the body as UTF-8; a text that is not would come out
// repaired there, and the JSON writer repairs it the same way.
namespace {

void repair(std::string& text) {
    if (!base::text::is_valid_utf8(text)) text = base::text::to_valid_utf8(text);
}

}  // namespace

platform::CommandReply raw_text_reply(std::string text) {
    repair(text);
    return {true, "null", std::move(text), std::string(text_type)};
}

platform::CommandReply raw_text_reply(std::optional<std::string> text) {
    return text ? raw_text_reply(std::move(*text)) : resolve_null();
}

platform::CommandReply raw_text_reply(std::map<std::string, std::string> texts) {
    // The map was taken by value, so repairing in place leaves the caller's texts alone. It has to
    // happen before framing, while each text still stands apart.
    for (auto& [name, text] : texts) repair(text);
    return {true, "null", frame_texts(texts), std::string(texts_type)};
}

}  // namespace qn::app
