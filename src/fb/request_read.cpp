/*
 * Reads members of one JSON object and keeps the first failure it meets. Required reads go through
 * read(), which looks the member up, converts it and, on a refusal, stores the reason and hands
 * back a default value. Optional reads look first and convert only when there is something to
 * convert. Once a failure is stored, find() answers null, so a caller can read its fields in a row
 * and check once at the end with finish().
 */
#include "fb/request_read.h"

#include <fmt/format.h>

namespace qn::fb {

namespace json = base::json;

// The value is kept by reference, so the JSON it comes from must outlive this reader.
RequestFields::RequestFields(const json::Value& value, std::string where)
    : value_(value), where_(std::move(where)) {
    if (!value_.is_object()) {
        const std::string why = json::invalid_type(value_, "a map").message;
        failure_ = base::Error{where_.empty() ? why : fmt::format("{}: {}", where_, why)};
    }
}

std::string RequestFields::path_of(std::string_view key) const {
    return where_.empty() ? std::string(key) : fmt::format("{}.{}", where_, key);
}

void RequestFields::fail(std::string_view key, const base::Error& why) {
    if (!failure_) failure_ = base::Error{fmt::format("{}: {}", path_of(key), why.message)};
}

const json::Value* RequestFields::find(std::string_view key) const {
    if (failure_ || !value_.is_object()) return nullptr;
    auto it = value_.find(std::string(key));
    return it == value_.end() ? nullptr : &*it;
}

const json::Value* RequestFields::required(std::string_view key) {
    if (failure_) return nullptr;
    const json::Value* node = find(key);
    if (!node) {
        // The prefix is where_ and not path_of(key), because missing_field is given the key
        // itself.
        const std::string why = json::missing_field(key).message;
        failure_ = base::Error{where_.empty() ? why : fmt::format("{}: {}", where_, why)};
    }
    return node;
}

template <class T, class Read>
T RequestFields::read(std::string_view key, Read reader) {
    const json::Value* node = required(key);
    // The default is a placeholder: a missing i64 yields 0, which a caller can tell from a real 0
    // by failure() alone.
    if (!node) return T{};
    auto got = reader(*node);
    if (!got) {
        fail(key, got.error());
        return T{};
    }
    return std::move(*got);
}

std::string RequestFields::text(std::string_view key) {
    return read<std::string>(key, [](const json::Value& v) { return json::as_string(v); });
}

std::string RequestFields::text_or_empty(std::string_view key) {
    // Tests absence only, so a null member goes on to text() and its conversion.
    return find(key) ? text(key) : std::string();
}

std::optional<std::string> RequestFields::opt_text(std::string_view key) {
    const json::Value* node = find(key);
    if (!node || node->is_null()) return std::nullopt;
    return text(key);
}

std::int64_t RequestFields::i64(std::string_view key) {
    return read<std::int64_t>(key, [](const json::Value& v) { return json::as_i64(v); });
}

std::optional<std::int64_t> RequestFields::opt_i64(std::string_view key) {
    const json::Value* node = find(key);
    if (!node || node->is_null()) return std::nullopt;
    return i64(key);
}

bool RequestFields::flag(std::string_view key) {
    if (!find(key)) return false;
    return read<bool>(key, [](const json::Value& v) { return json::as_bool(v); });
}

bool RequestFields::flag_or_null(std::string_view key) {
    const json::Value* node = find(key);
    if (!node || node->is_null()) return false;
    return flag(key);
}

json::Value RequestFields::any(std::string_view key) const {
    const json::Value* node = find(key);
    return node ? *node : json::Value();
}

}  // namespace qn::fb
