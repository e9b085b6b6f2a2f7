/*
 * Sorts a call's raw body by its header mark and converts between a map of texts and its framed
 * form. frame_texts and unframe_texts mirror each other: a directory line, then the texts without
 * separators, so the lengths alone say where one ends. Any mismatch refuses the whole map.
 */
#include "app/dispatch/body_roads.h"

#include <utility>

#include "base/json.h"
#include "base/text.h"

namespace qn::app {

namespace {

constexpr std::string_view not_utf8 = "stream did not contain valid UTF-8";
constexpr std::string_view mismatch = "the texts do not match their directory";

std::string_view header_of(const platform::CommandRequest& request, std::string_view name) {
    auto it = request.headers.find(std::string(name));
    return it == request.headers.end() ? std::string_view{} : std::string_view(it->second);
}

}  // namespace

BodyKind body_kind(const platform::CommandRequest& request) {
    if (!request.body) return BodyKind::none;
    const std::string_view mark = header_of(request, body_header);
    if (mark == "args") return BodyKind::args;
    if (mark == "text") return BodyKind::text;
    if (mark == "texts") return BodyKind::texts;
    return BodyKind::bytes;
}

bool wants_text_reply(const platform::CommandRequest& request) { return header_of(request, reply_header) == "text"; }

void take_body_as_args(platform::CommandRequest& request) {
    if (body_kind(request) != BodyKind::args) return;
    request.args_json = base::SharedText(std::move(*request.body));
    // Without a body body_kind answers none, which makes a second call do nothing.
    request.body.reset();
}

std::string frame_texts(const TextMap& texts) {
    base::json::Value directory = base::json::Value::array();
    std::size_t bytes = 0;
    for (const auto& [name, text] : texts) {
        // The two counts differ on purpose: "é" is 1 UTF-16 unit in the directory but 2 bytes in
        // the reserve.
        directory.push_back({name, base::text::utf16_length(text)});
        bytes += text.size();
    }
    std::string out = base::json::write(directory);
    out.reserve(out.size() + 1 + bytes);
    out += '\n';
    for (const auto& [name, text] : texts) out += text;
    return out;
}

base::Result<TextMap> unframe_texts(std::string_view body) {
    if (!base::text::is_valid_utf8(body)) return base::fail(std::string(not_utf8));
    // JSON escapes line breaks inside strings, so the first raw one ends the directory; later ones
    // belong to the texts.
    const std::size_t line = body.find('\n');
    if (line == std::string_view::npos) return base::fail(std::string(mismatch));
    auto directory = base::json::parse(body.substr(0, line));
    if (!directory) return std::unexpected(std::move(directory.error()));
    if (!directory->is_array()) return std::unexpected(base::json::invalid_type(*directory, "a sequence"));
    std::string_view rest = body.substr(line + 1);
    TextMap out;
    for (const auto& entry : *directory) {
        if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number_unsigned()) {
            return std::unexpected(base::json::invalid_type(entry, "a [name, length] pair"));
        }
        const auto& name = entry[0].get_ref<const std::string&>();
        // With lengths 1 and 2 and the rest "éxy", the first text takes 2 bytes and the second
        // gets "xy".
        const std::size_t bytes = base::text::utf16_prefix_bytes(rest, entry[1].get<std::size_t>());
        if (bytes == std::string_view::npos) return base::fail(std::string(mismatch));
        if (!out.emplace(name, std::string(rest.substr(0, bytes))).second) {
            return std::unexpected(base::json::duplicate_field(name));
        }
        rest.remove_prefix(bytes);
    }
    // Bytes left over mean the directory counts too little; an empty directory therefore allows no
    // text at all.
    if (!rest.empty()) return base::fail(std::string(mismatch));
    return out;
}

}  // namespace qn::app
