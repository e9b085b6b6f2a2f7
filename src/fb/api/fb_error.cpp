/*
 * Makes local errors, shortens service messages by characters instead of bytes, and lays an error
 * out as JSON whose keys stay present even when message or data is empty.
 */
#include "fb/api/fb_error.h"

#include "base/text.h"

namespace qn::fb {

std::string cut_fb_message(std::string_view message) {
    return std::string(base::text::cut_chars(message, kFbMessageChars));
}

FbError fb_error(std::string_view code) {
    return FbError{0, std::string(code), {}, nullptr};
}

base::json::Value error_to_json(const FbError& error) {
    base::json::Value out = base::json::Value::object();
    out["http"] = error.http;
    out["code"] = error.code;
    out["message"] = error.message;
    out["data"] = error.data;
    return out;
}

}  // namespace qn::fb
