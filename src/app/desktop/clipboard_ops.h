#pragma once
// The clipboard operations of the page ("plugin:clipboard-manager|
// read_image", "write_image" and "write_text"), answered on the main thread.
#include <string_view>

#include "base/json_fwd.h"
#include "platform/host.h"

namespace qn::app {

bool is_clipboard_op(std::string_view operation);

// read_image answers {"width", "height", "rgba"} with the rows of RGBA bytes
// in Base64; write_image takes {"image"}: a picture file's bytes (PNG) in
// Base64, and answers null; write_text takes {"text"} and answers null.
void run_clipboard_op(std::string_view operation, const base::json::Value& args, platform::Responder respond);

}  // namespace qn::app
