#pragma once
// Strict reading of the request records the page hands to the review
// commands (`req` of a send): members by exact name, unknown ones skipped, a
// wrong type, a missing required member or null where the member takes none
// refused. The payload parser has already refused repeated members. The
// first refusal wins and names where it stood ("files[1].role: ...").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace qn::fb {

class RequestFields {
public:
    // `where` prefixes the refusal texts; empty at the top of the argument.
    RequestFields(const base::json::Value& value, std::string where);

    std::string text(std::string_view key);                    // required
    std::string text_or_empty(std::string_view key);           // absent: empty; null refused
    std::optional<std::string> opt_text(std::string_view key); // absent or null: none
    std::int64_t i64(std::string_view key);                    // required, no fraction
    std::optional<std::int64_t> opt_i64(std::string_view key);
    bool flag(std::string_view key);                           // absent: false; null refused
    bool flag_or_null(std::string_view key);                   // absent or null: false
    base::json::Value any(std::string_view key) const;         // absent: null

    // A required array read element by element with `read_one(element, where)`.
    template <class T, class ReadOne>
    std::vector<T> list(std::string_view key, ReadOne read_one) {
        std::vector<T> out;
        const base::json::Value* node = required(key);
        if (!node) return out;
        if (!node->is_array()) {
            fail(key, base::json::invalid_type(*node, "a sequence"));
            return out;
        }
        for (std::size_t k = 0; k < node->size() && !failure_; ++k) {
            base::Result<T> one = read_one((*node)[k], path_of(key) + "[" + std::to_string(k) + "]");
            if (!one) {
                failure_ = std::move(one.error());
                break;
            }
            out.push_back(std::move(*one));
        }
        return out;
    }

    // A member read by the caller: its refusal is put where the member stands.
    void fail(std::string_view key, const base::Error& why);
    const base::json::Value* find(std::string_view key) const;
    std::string path_of(std::string_view key) const;

    // The first refusal; also "expected a map" for a value that is no object.
    const std::optional<base::Error>& failure() const { return failure_; }
    template <class T>
    base::Result<T> finish(T record) {
        if (failure_) return std::unexpected(std::move(*failure_));
        return record;
    }

private:
    const base::json::Value* required(std::string_view key);
    template <class T, class Read>
    T read(std::string_view key, Read reader);

    const base::json::Value& value_;
    std::string where_;
    std::optional<base::Error> failure_;
};

}  // namespace qn::fb
