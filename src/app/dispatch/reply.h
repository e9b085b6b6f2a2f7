#pragma once
// Turning a command's outcome into its one reply: compact UTF-8 JSON for a
// success, a JSON rejection value for a failure.
//
// Success values: records (types with a `fields` list, see command_args.h)
// keep their field order; base::json::Value objects and string-keyed maps list
// members in byte order; non-finite floats are null; std::optional is the
// value or null; vectors and std::arrays are arrays; base::json::Record is written as built.
// Failures: the error text as a JSON string, or, for the review commands, the
// object {code, data, http, message}.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/dispatch/command_args.h"
#include "base/error.h"
#include "base/json.h"
#include "platform/host.h"

namespace qn::app {

// The failure of a review command.
struct ReviewError {
    std::string code;
    std::string message;
    std::int64_t http = 0;
    base::json::Value data;  // any JSON; null when there is nothing to add
};

template <class T>
using ReviewResult = std::expected<T, ReviewError>;

enum class FailureForm { text, review };

// Review commands (every "fb_" command but "fb_file_info") reject with the
// review object; all others with a string.
FailureForm failure_form_of(std::string_view command);

// A rejection whose value is the JSON string of `text`.
platform::CommandReply reject_text(std::string_view text);
// A rejection whose value is the review object.
platform::CommandReply reject_review(const ReviewError& error);
// A failure in the command's own form; a plain text on a review command
// becomes an object with code "internal", http 0 and data null.
platform::CommandReply reject(const base::Error& error, FailureForm form);
// A rejection whose value is a JSON value of the command's own (a stored job
// error, say), written as it is.
platform::CommandReply reject_value(const base::json::Value& error);

namespace detail {

template <class T>
struct is_string_map : std::false_type {};
template <class V, class C, class A>
struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {};

template <class T>
struct is_std_array : std::false_type {};
template <class V, std::size_t N>
struct is_std_array<std::array<V, N>> : std::true_type {};

template <class T>
struct is_std_expected : std::false_type {};
template <class T, class E>
struct is_std_expected<std::expected<T, E>> : std::true_type {};

}  // namespace detail

// The JSON form of a success value (ordered, so that records keep theirs).
template <class T>
base::json::Record to_json(const T& value) {
    namespace json = base::json;
    if constexpr (std::is_same_v<T, json::Record>) {
        return value;
    } else if constexpr (std::is_same_v<T, json::Value>) {
        return json::Record(value);  // copies members in their byte order
    } else if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, std::nullptr_t>) {
        return nullptr;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
                         std::is_same_v<T, bool> || std::is_arithmetic_v<T>) {
        return json::Record(value);
    } else if constexpr (app::detail::is_optional<T>::value) {
        if (!value) return nullptr;
        return to_json(*value);
    } else if constexpr (app::detail::is_vector<T>::value || detail::is_std_array<T>::value) {
        json::Record out = json::Record::array();
        for (const auto& element : value) out.push_back(to_json(element));
        return out;
    } else if constexpr (detail::is_string_map<T>::value) {
        json::Record out = json::Record::object();  // std::map iterates in byte order
        for (const auto& [key, element] : value) out[key] = to_json(element);
        return out;
    } else if constexpr (ArgRecord<T>) {
        json::Record out = json::Record::object();
        std::apply([&](const auto&... field) { ((out[std::string(field.key)] = to_json(value.*(field.member))), ...); },
                   T::fields);
        return out;
    } else {
        static_assert(sizeof(T) == 0, "no JSON writing for this result type");
    }
}

// The compact JSON text of a success value.
template <class T>
std::string to_json_text(const T& value) {
    if constexpr (std::is_same_v<T, base::json::Value> || std::is_same_v<T, base::json::Record>) {
        return base::json::write(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return base::json::write(base::json::Value(value));
    } else if constexpr (std::is_same_v<T, base::json::StringMap>) {
        return base::json::write_string_map(value);  // large texts are not copied into a JSON tree
    } else {
        return base::json::write(to_json(value));
    }
}

// A success reply.
template <class T>
platform::CommandReply resolve(const T& value) {
    return {true, to_json_text(value), {}};
}
inline platform::CommandReply resolve_null() { return {true, "null", {}}; }

// The reply of an outcome: Result<T>, Result<void>, ReviewResult<T> or a
// plain (infallible) value.
template <class Outcome>
platform::CommandReply reply_of(const Outcome& outcome, FailureForm form) {
    if constexpr (detail::is_std_expected<Outcome>::value) {
        using E = typename Outcome::error_type;
        if (!outcome) {
            if constexpr (std::is_same_v<E, base::json::Value>) {
                return reject_value(outcome.error());
            } else if constexpr (std::is_same_v<E, ReviewError>) {
                if (form == FailureForm::review) return reject_review(outcome.error());
                return reject_text(outcome.error().message);
            } else {
                return reject(outcome.error(), form);
            }
        }
        if constexpr (std::is_void_v<typename Outcome::value_type>) {
            return resolve_null();
        } else {
            return resolve(*outcome);
        }
    } else {
        return resolve(outcome);
    }
}

}  // namespace qn::app
