/*
 * Turns a response body into a JSON object and copies typed members out of it, reporting problems
 * as results. wire_object comes first, because the member readers look keys up without checking
 * that they were given an object.
 */
#include "update/wire.h"

#include "base/json.h"

namespace qn::update {

using base::json::Value;

base::Result<Value> wire_object(std::string_view body) {
    auto value = base::json::parse(body);
    if (!value) return std::unexpected(value.error());
    if (!value->is_object()) return std::unexpected(base::json::invalid_type(*value, "a map"));
    return std::move(*value);
}

base::Result<void> wire_text(const Value& object, std::string_view key, std::string& out, bool required) {
    const auto it = object.find(key);
    if (it == object.end()) {
        if (required) return std::unexpected(base::json::missing_field(key));
        return {};
    }
    if (!it->is_string()) return std::unexpected(base::json::invalid_type(*it, "a string"));
    out = it->get<std::string>();
    return {};
}

base::Result<void> wire_i64(const Value& object, std::string_view key, std::int64_t& out) {
    const auto it = object.find(key);
    // An absent number is no error: `out` keeps the caller's value, as it does when the conversion
    // fails.
    if (it == object.end()) return {};
    auto number = base::json::as_i64(*it);
    if (!number) return std::unexpected(number.error());
    out = *number;
    return {};
}

}  // namespace qn::update
