#include "app/desktop/clipboard_ops.h"

#include <string>
#include <utility>

#include "base/base64.h"
#include "base/json.h"
#include "platform/clipboard.h"

namespace qn::app {

namespace {

using base::json::Value;

platform::CommandReply fail_reply(const std::string& text) { return {false, base::json::write(Value(text)), {}, {}}; }
platform::CommandReply ok_reply(const Value& value) { return {true, base::json::write(value), {}, {}}; }

void read_image(const platform::Responder& respond) {
    platform::read_clipboard_image([respond](base::Result<platform::ClipboardImage> image) {
        if (!image) return respond(fail_reply(image.error().message));
        Value answer = Value::object();
        answer["width"] = image->width;
        answer["height"] = image->height;
        answer["rgba"] = base::base64::encode(image->rgba);
        respond(ok_reply(answer));
    });
}

void write_image(const Value& args, const platform::Responder& respond) {
    auto it = args.find("image");
    if (it == args.end()) return respond(fail_reply("missing field `image`"));
    auto text = base::json::as_string(*it);
    if (!text) return respond(fail_reply(text.error().message));
    auto bytes = base::base64::decode(*text);
    if (!bytes) return respond(fail_reply(bytes.error().message));
    auto written = platform::write_clipboard_image(*bytes);
    respond(written ? ok_reply(Value(nullptr)) : fail_reply(written.error().message));
}

void write_text(const Value& args, const platform::Responder& respond) {
    auto it = args.find("text");
    if (it == args.end()) return respond(fail_reply("missing field `text`"));
    auto text = base::json::as_string(*it);
    if (!text) return respond(fail_reply(text.error().message));
    auto written = platform::write_clipboard_text(*text);
    respond(written ? ok_reply(Value(nullptr)) : fail_reply(written.error().message));
}

}  // namespace

bool is_clipboard_op(std::string_view operation) {
    return operation == "read_image" || operation == "write_image" || operation == "write_text";
}

void run_clipboard_op(std::string_view operation, const base::json::Value& args, platform::Responder respond) {
    if (operation == "read_image") return read_image(respond);
    if (operation == "write_text") return write_text(args, respond);
    write_image(args, respond);
}

}  // namespace qn::app
