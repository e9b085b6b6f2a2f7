/*
 * Checks a JSON object against a table of named readers, each of which stores its member in a
 * variable the caller owns. read_members looks up each member's reader, puts the member's name
 * before any reader's failure, and checks the required names last. The readers made here hold
 * references, so their targets must outlive the table.
 */
#include "base/json_members.h"

#include <algorithm>

#include <fmt/core.h>

#include "base/json.h"

namespace qn::base::json {

Result<void> read_members(const Value& object, std::string_view what, const MemberReaders& readers,
                          const std::set<std::string>& required) {
    if (!object.is_object()) return fail(fmt::format("{}: {}", what, invalid_type(object, "a map").message));
    for (const auto& [key, value] : object.items()) {
        // If a name stands in the table twice, its first reader is used.
        auto reader = std::find_if(readers.begin(), readers.end(), [&](const auto& r) { return r.first == key; });
        if (reader == readers.end()) return fail(fmt::format("{}: unknown field `{}`", what, key));
        // A failure here leaves the members read earlier already stored in their targets.
        if (auto read = reader->second(value); !read) {
            return fail(fmt::format("{}: `{}`: {}", what, key, read.error().message));
        }
    }
    for (const auto& key : required) {
        // A member that is null counts as present; whether null is acceptable was up to its
        // reader.
        if (!object.contains(key)) return fail(fmt::format("{}: {}", what, missing_field(key).message));
    }
    return {};
}

MemberReader text_into(std::string& out) {
    return [&out](const Value& v) -> Result<void> {
        auto s = as_string(v);
        if (!s) return std::unexpected(s.error());
        out = std::move(*s);
        return {};
    };
}

MemberReader count_into(std::uint64_t& out) {
    return [&out](const Value& v) -> Result<void> {
        auto n = as_u64(v);
        if (!n) return std::unexpected(n.error());
        out = *n;
        return {};
    };
}

MemberReader flag_into(bool& out) {
    return [&out](const Value& v) -> Result<void> {
        auto b = as_bool(v);
        if (!b) return std::unexpected(b.error());
        out = *b;
        return {};
    };
}

MemberReader texts_into(std::vector<std::string>& out) {
    return [&out](const Value& v) -> Result<void> {
        if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
        // Collected aside first, so a bad item leaves `out` as it was.
        std::vector<std::string> read;
        for (const auto& item : v) {
            auto s = as_string(item);
            if (!s) return std::unexpected(s.error());
            read.push_back(std::move(*s));
        }
        out = std::move(read);
        return {};
    };
}

}  // namespace qn::base::json
