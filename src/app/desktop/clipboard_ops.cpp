/*
 * Answers the page's three clipboard operations through the responder instead of a return value.
 * run_clipboard_op picks the operation by name; the two writes check their argument, call the
 * platform and answer before they return, while the read answers from the callback it gives the
 * platform. Each path through an operation answers once, with a value or with an error text.
 */
#include "app/desktop/clipboard_ops.h"

#include <string>
#include <utility>

#include "app/dispatch/reply.h"
#include "base/base64.h"
#include "base/json.h"
#include "platform/clipboard.h"

namespace qn::app {

namespace {

using base::json::Value;

void read_image(const platform::Responder& respond) {
    // The callback takes its own copy of `respond`, because the reference belongs to the caller
    // and may be gone when the picture arrives.
    platform::read_clipboard_image([respond](base::Result<platform::ClipboardImage> image) {
        if (!image) return respond(reject_text(image.error().message));
        Value answer = Value::object();
        answer["width"] = image->width;
        answer["height"] = image->height;
        answer["rgba"] = base::base64::encode(image->rgba);
        respond(resolve(answer));
    });
}

void write_image(const Value& args, const platform::Responder& respond) {
    auto it = args.find("image");
    if (it == args.end()) return respond(reject_text("missing field `image`"));
    auto text = base::json::as_string(*it);
    if (!text) return respond(reject_text(text.error().message));
    // A missing field, a value that is not a string and bad Base64 are each answered here, before
    // the clipboard is touched.
    auto bytes = base::base64::decode(*text);
    if (!bytes) return respond(reject_text(bytes.error().message));
    auto written = platform::write_clipboard_image(*bytes);
    respond(written ? resolve(Value(nullptr)) : reject_text(written.error().message));
}

void write_text(const Value& args, const platform::Responder& respond) {
    auto it = args.find("text");
    if (it == args.end()) return respond(reject_text("missing field `text`"));
    auto text = base::json::as_string(*it);
    if (!text) return respond(reject_text(text.error().message));
    auto written = platform::write_clipboard_text(*text);
    respond(written ? resolve(Value(nullptr)) : reject_text(written.error().message));
}

}  // namespace

bool is_clipboard_op(std::string_view operation) {
    return operation == "read_image" || operation == "write_image" || operation == "write_text";
}

void run_clipboard_op(std::string_view operation, const base::json::Value& args, platform::Responder respond) {
    if (operation == "read_image") return read_image(respond);
    if (operation == "write_text") return write_text(args, respond);
    // Any name other than the two above ends up here, so callers must ask is_clipboard_op first.
    write_image(args, respond);
}

}  // namespace qn::app
