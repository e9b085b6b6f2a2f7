/*
 * Converts JSON and sound references between the AI service's calls and the program's own records.
 * The JSON readers are lenient: input of the wrong shape gives an empty result and an unusable
 * item is skipped, so none of them reports an error. The sound half is strict: agg_audio_source
 * trims a reference, has media_reference_path turn it into a file path, reads that file and turns
 * a failure into a local error with a message for the user. The functions share no state.
 */
#include "agg/reply_parts.h"

#include <cmath>
#include <system_error>

#include <cstring>

#include "base/file_io.h"
#include "base/text.h"

namespace qn::agg {

using base::json::Value;

std::vector<Value> parse_b64_json(const Value& items) {
    std::vector<Value> out;
    if (!items.is_array()) return out;
    for (const auto& item : items) {
        if (auto b64 = text_field(item, "b64_json")) out.push_back(Value{{"b64_json", *b64}});
    }
    return out;
}

Value agg_reply_parts(const Value& result) {
    Value out = Value::object();
    if (!result.is_object()) return out;
    if (auto it = result.find("data"); it != result.end() && it->is_array()) {
        auto kept = parse_b64_json(*it);
        if (!kept.empty()) out["data"] = kept;
    }
    if (auto text = text_field(result, "text")) out["text"] = *text;
    return out;
}

Value agg_req_json(const AggReq& req) {
    Value out = Value::object();
    out["idempotency_key"] = req.idempotency_key;
    out["job"] = req.job;
    out["kind"] = req.kind;
    out["model"] = req.model;
    out["page"] = req.page;
    out["params"] = req.params;
    out["timeout_sec"] = req.timeout_sec ? Value(*req.timeout_sec) : Value();
    return out;
}

std::vector<std::string> reply_string_list(const Value& reply, std::string_view name) {
    std::vector<std::string> out;
    if (!reply.is_object()) return out;
    auto it = reply.find(std::string(name));
    if (it == reply.end() || !it->is_array()) return out;
    for (const auto& item : *it) {
        if (item.is_string()) out.push_back(item.get<std::string>());
    }
    return out;
}

std::vector<ModelAvgCost> parse_model_avg_cost(const Value& items) {
    std::vector<ModelAvgCost> out;
    if (!items.is_array()) return out;
    for (const auto& item : items) {
        // A missing or non-text model becomes an empty string here, so the one check below covers
        // absent and empty alike.
        auto model = text_field(item, "model").value_or("");
        auto tokens = float_field(item, "avg_tokens");
        if (model.empty() || !tokens || !std::isfinite(*tokens)) continue;
        out.push_back({std::move(model), *tokens});
    }
    return out;
}

std::vector<ModelAvgCost> parse_model_stats(const Value& reply) {
    // The shape is checked before the lookup, because find works on an object.
    if (!reply.is_object()) return {};
    auto it = reply.find("models");
    if (it == reply.end() || !it->is_array()) return {};
    return parse_model_avg_cost(*it);
}

base::json::Record model_cost_value(const ModelAvgCost& cost) {
    base::json::Record out = base::json::Record::object();
    out["model"] = cost.model;
    out["avg_tokens"] = cost.avg_tokens;
    return out;
}

base::Result<std::filesystem::path> media_reference_path(std::string_view reference, const MediaFolder& media_folder) {
    // A reference without the scheme is taken as a path as it stands: the media folder is not
    // asked for and none of the checks below apply.
    if (!reference.starts_with(kMediaScheme)) return std::filesystem::path(std::string(reference));
    auto folder = media_folder();
    if (!folder) return std::unexpected(folder.error());
    const std::filesystem::path relative(std::string(reference.substr(kMediaScheme.size())));
    if (relative.empty() || relative.has_root_path() || relative.has_root_name()) {
        return base::fail("адрес звука ведёт вне папки медиа");
    }
    // This compares whole parts, so "a..b" passes, while "a/../b" is refused even though it would
    // stay inside the folder.
    for (const auto& part : relative) {
        if (part == "..") return base::fail("адрес звука ведёт вне папки медиа");
    }
    std::error_code ec;
    // The root is resolved too, since the comparison below is purely textual and needs both paths
    // free of links.
    const auto root = std::filesystem::canonical(*folder, ec);
    if (ec) return base::fail(ec.message());
    // The weak form accepts a path whose tail does not exist, so a missing file gets through here
    // and fails later, when it is read.
    const auto target = std::filesystem::weakly_canonical(root / relative, ec);
    if (ec) return base::fail(ec.message());
    // A link inside the folder may still lead out of it.
    auto rel = target.lexically_relative(root);
    // With root "/m", a target "/m/a/b" gives "a/b", while "/x/a" gives "../x/a" and is refused.
    if (rel.empty() || *rel.begin() == "..") return base::fail("адрес звука ведёт вне папки медиа");
    return target;
}

std::expected<std::string, AggErr> agg_audio_source(const MediaFolder& media_folder, std::string_view reference) {
    const auto trimmed = base::text::trim_unicode(reference);
    if (trimmed.empty()) return std::unexpected(local_error("нечего расшифровывать: звук не выбран"));
    auto path = media_reference_path(trimmed, media_folder);
    if (!path) {
        // Failures to find or resolve the folder keep their own message; the refusal gets the
        // general prefix below. They are told apart by text, so this literal must stay identical
        // to the one in media_reference_path.
        if (trimmed.starts_with(kMediaScheme) && path.error().message != "адрес звука ведёт вне папки медиа") {
            return std::unexpected(local_error(path.error().message));
        }
        return std::unexpected(local_error("звук не прочитался: " + path.error().message));
    }
    auto bytes = base::file_io::read_all(*path);
    if (!bytes) return std::unexpected(local_error("звук не прочитался: " + std::string(std::strerror(bytes.error()))));
    return std::move(*bytes);
}

// The hint wins over the name in the reference: " .WAV" gives "wav". With no usable hint, the
// extension after the last slash or backslash decides.
std::string agg_audio_format(std::string_view reference, std::string_view hint) {
    auto h = base::text::trim_unicode(hint);
    while (!h.empty() && h.front() == '.') h.remove_prefix(1);
    if (!h.empty()) return base::text::lowercase_ascii(h);
    while (reference.starts_with(kMediaScheme)) reference.remove_prefix(kMediaScheme.size());
    auto slash = reference.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? reference : reference.substr(slash + 1);
    auto dot = name.rfind('.');
    // "a.OGG" gives "ogg". A leading dot marks no extension and a trailing one has nothing after
    // it, so ".ogg" and "a." both fall through to the default.
    if (name != ".." && dot != std::string_view::npos && dot != 0 && dot + 1 < name.size()) {
        auto ext = name.substr(dot + 1);
        if (base::text::is_valid_utf8(ext)) return base::text::lowercase_ascii(ext);
    }
    return "mp3";
}

std::vector<Value> collect_image_parts(const Value& parts) {
    std::vector<Value> out;
    if (!parts.is_array()) return out;
    for (const auto& part : parts) {
        // An absent kind compares unequal to the text, so a part without one is skipped as well.
        if (text_field(part, "kind") != "image") continue;
        auto b64 = text_field(part, "b64");
        if (!b64 || b64->empty()) continue;
        const auto mime = text_field(part, "mime").value_or("image/png");
        out.push_back(Value{{"type", "image_url"}, {"image_url", {{"url", "data:" + mime + ";base64," + *b64}}}});
    }
    return out;
}

}  // namespace qn::agg
