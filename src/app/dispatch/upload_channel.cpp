/*
 * Receives upload chunks over either transport and hands them to the file library as one byte view
 * plus an upload id. A raw body is used in place; without one, the bytes are rebuilt from a JSON
 * array of numbers.
 */
#include "app/dispatch/upload_channel.h"

#include <vector>

#include "app/dispatch/loose_json.h"
#include "app/dispatch/reply.h"
#include "base/json.h"
#include "base/text.h"
#include "files/library/upload.h"

namespace qn::app {

namespace {

bool visible(std::string_view value) {
    // Reading as unsigned char keeps bytes above 0x7f from turning negative where char is signed.
    for (unsigned char c : value) {
        if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    }
    return true;
}

}  // namespace

std::string visible_header(const platform::CommandRequest& request, std::string_view name) {
    for (const auto& [key, value] : request.headers) {
        // Only the header's key is lowercased, so `name` must be passed in lower case. The first
        // match decides, even when its value is refused.
        if (base::text::lowercase_ascii(key) == name) return visible(value) ? value : std::string();
    }
    return {};
}

platform::CommandReply upload_channel(const platform::CommandRequest& request) {
    return resolve(std::string(request.body ? "raw" : "json"));
}

platform::CommandReply upload_chunk_command(const platform::CommandRequest& request) {
    // Declared out here because `bytes` points into it until the chunk has been appended.
    std::vector<std::uint8_t> from_json;
    std::string_view bytes;
    if (request.body) {
        bytes = *request.body;
    } else {
        auto value = base::json::parse(request.args_json);
        // Text that does not parse and JSON that is no byte array end in the same refusal.
        auto array = value ? json_byte_array(*value) : std::nullopt;
        if (!array) return reject_text(files::kNotBytesText);
        from_json = std::move(*array);
        bytes = std::string_view(reinterpret_cast<const char*>(from_json.data()), from_json.size());
    }
    auto appended = files::upload_chunk(visible_header(request, upload_id_header), bytes);
    if (!appended) return reject_text(appended.error().message);
    return resolve_null();
}

}  // namespace qn::app
