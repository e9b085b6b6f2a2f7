/*
 * Builds requests from route templates and sorts failures; fb_route keeps the unfilled template
 * beside the filled path, so both travel with the request.
 */
#include "fb/api/request_rules.h"

#include <utility>

namespace qn::fb {

namespace {

void replace_all(std::string& text, std::string_view placeholder, const std::string& with) {
    // The search resumes behind the inserted text, so a replacement is not scanned again and the
    // loop ends.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + with.size())) {
        text.replace(at, placeholder.size(), with);
    }
}

}  // namespace

std::string fill_path_template(std::string_view path_template, std::int64_t id) {
    std::string path(path_template);
    const std::string digits = std::to_string(id);
    replace_all(path, "{id}", digits);
    replace_all(path, "{file_id}", digits);
    return path;
}

FbRequest fb_route(std::string_view method, std::string_view path_template, std::int64_t id, std::string key,
                   std::optional<base::json::Value> body) {
    FbRequest request;
    request.method = std::string(method);
    request.path_template = std::string(path_template);
    request.path = fill_path_template(path_template, id);
    request.body = std::move(body);
    request.key = std::move(key);
    return request;
}

bool transient_failure(const FbError& error) {
    if (error.http >= 500) return true;
    // A "net:" code that comes with a status does not count: "net:parse" with http 200 is not
    // transient.
    if (error.http == 0 && error.code.starts_with("net:")) return true;
    return error.code == "rate_limited";
}

}  // namespace qn::fb
