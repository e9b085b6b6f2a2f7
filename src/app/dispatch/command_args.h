#pragma once
// Typed argument records of commands and their decoding from the page's
// payload.
//
// An argument record lists its members once, with the camelCase key the page
// sends:
//
//     struct JobClaimArgs {
//         std::string key;
//         std::optional<std::uint32_t> wait_ms;   // optional: missing or null
//         static constexpr auto fields = std::tuple{
//             qn::app::arg("key", &JobClaimArgs::key),
//             qn::app::arg("waitMs", &JobClaimArgs::wait_ms),
//         };
//     };
//
// Members are read in the listed order; the first failure is the refusal.
// Members of the payload that no field names are ignored. A std::optional<>
// member accepts a missing key or null; every other member is required.
// Member types: std::string, bool, the integer types, double,
// base::json::Value (any JSON), std::vector<T>, std::optional<T>,
// base::json::StringMap (an object of texts, each value a string), and nested
// records with their own `fields` (a record-shaped argument such as `req`).
// A type may also bring `static base::Result<T> from_json(const json::Value&)`.
//
// The same `fields` list makes a record writable as a reply (reply.h).
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json.h"

namespace qn::app {

template <class Owner, class T>
using ArgField = base::Field<Owner, T>;

template <class Owner, class T>
constexpr ArgField<Owner, T> arg(std::string_view key, T Owner::*member) {
    return base::field(key, member);
}

// A command that takes no arguments.
struct NoArgs {
    static constexpr auto fields = std::tuple{};
};

// What the page handed over: the JSON value of the arguments, or raw bytes
// (a binary request body).
struct Payload {
    const base::json::Value* json = nullptr;  // null: a bytes payload
    bool bytes() const { return json == nullptr; }
};

// The argument texts of the refusals.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_reason(std::string_view key, std::string_view command);
std::string bytes_payload_reason(std::string_view key, std::string_view command);

template <class T>
concept ArgRecord = requires { T::fields; };

template <class T>
concept SelfDecoding = requires(const base::json::Value& v) {
    { T::from_json(v) } -> std::same_as<base::Result<T>>;
};

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
base::Result<T> integer_from(const base::json::Value& value, std::string_view expected) {
    if constexpr (std::is_unsigned_v<T>) {
        if (value.is_number_unsigned()) {
            const auto n = value.get<std::uint64_t>();
            if (n > std::numeric_limits<T>::max()) return std::unexpected(base::json::invalid_value(value, expected));
            return static_cast<T>(n);
        }
        if (value.is_number_integer()) return std::unexpected(base::json::invalid_value(value, expected));
    } else {
        if (value.is_number_unsigned()) {
            const auto n = value.get<std::uint64_t>();
            if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                return std::unexpected(base::json::invalid_value(value, expected));
            }
            return static_cast<T>(n);
        }
        if (value.is_number_integer()) {
            const auto n = value.get<std::int64_t>();
            if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) {
                return std::unexpected(base::json::invalid_value(value, expected));
            }
            return static_cast<T>(n);
        }
    }
    return std::unexpected(base::json::invalid_type(value, expected));
}

template <class T>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
    else return "i64";
}

}  // namespace detail

// Reads one JSON value as T, with the reader's mismatch texts.
template <class T>
base::Result<T> from_json(const base::json::Value& value);

// Reads a record from a JSON object by its fields (nested records: a missing
// required member is "missing field `name`").
template <ArgRecord T>
base::Result<T> record_from_json(const base::json::Value& value) {
    if (!value.is_object()) return std::unexpected(base::json::invalid_type(value, "a map"));
    T out{};
    std::optional<base::Error> failure;
    std::apply(
        [&](const auto&... field) {
            auto one = [&](const auto& f) {
                if (failure) return;
                using M = std::remove_cvref_t<decltype(out.*(f.member))>;
                auto it = value.find(std::string(f.key));
                if (it == value.end() || (it->is_null() && detail::is_optional<M>::value)) {
                    if constexpr (!detail::is_optional<M>::value) failure = base::json::missing_field(f.key);
                    return;
                }
                auto read = from_json<M>(*it);
                if (!read) {
                    failure = std::move(read.error());
                    return;
                }
                out.*(f.member) = std::move(*read);
            };
            (void)one;
            (one(field), ...);
        },
        T::fields);
    if (failure) return std::unexpected(std::move(*failure));
    return out;
}

template <class T>
base::Result<T> from_json(const base::json::Value& value) {
    namespace json = base::json;
    if constexpr (std::is_same_v<T, json::Value>) {
        return value;
    } else if constexpr (SelfDecoding<T>) {
        return T::from_json(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return json::as_string(value);
    } else if constexpr (std::is_same_v<T, json::StringMap>) {
        return json::as_string_map(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return json::as_bool(value);
    } else if constexpr (std::is_same_v<T, double>) {
        return json::as_f64(value);
    } else if constexpr (std::is_integral_v<T>) {
        return detail::integer_from<T>(value, detail::integer_name<T>());
    } else if constexpr (detail::is_optional<T>::value) {
        if (value.is_null()) return T{};
        auto inner = from_json<typename T::value_type>(value);
        if (!inner) return std::unexpected(std::move(inner.error()));
        return T{std::move(*inner)};
    } else if constexpr (detail::is_vector<T>::value) {
        if (!value.is_array()) return std::unexpected(json::invalid_type(value, "a sequence"));
        T out;
        out.reserve(value.size());
        for (const auto& element : value) {
            auto item = from_json<typename T::value_type>(element);
            if (!item) return std::unexpected(std::move(item.error()));
            out.push_back(std::move(*item));
        }
        return out;
    } else if constexpr (ArgRecord<T>) {
        return record_from_json<T>(value);
    } else {
        static_assert(sizeof(T) == 0, "no JSON reading for this argument type");
    }
}

// Reads the argument record of `command` from the payload; the error is the
// whole refusal text ("invalid args `{key}` for command `{name}`: ...").
template <ArgRecord Args>
base::Result<Args> decode_args(Payload payload, std::string_view command) {
    Args out{};
    std::optional<std::string> refusal;
    std::apply(
        [&](const auto&... field) {
            auto one = [&](const auto& f) {
                if (refusal) return;
                using M = std::remove_cvref_t<decltype(out.*(f.member))>;
                constexpr bool optional = detail::is_optional<M>::value;
                if (payload.bytes()) {
                    refusal = invalid_args_text(f.key, command, bytes_payload_reason(f.key, command));
                    return;
                }
                const base::json::Value& object = *payload.json;
                auto it = object.is_object() ? object.find(std::string(f.key)) : object.end();
                if (it == object.end()) {
                    if (!optional) refusal = invalid_args_text(f.key, command, missing_key_reason(f.key, command));
                    return;
                }
                auto read = from_json<M>(*it);
                if (!read) {
                    refusal = invalid_args_text(f.key, command, read.error().message);
                    return;
                }
                out.*(f.member) = std::move(*read);
            };
            (void)one;
            (one(field), ...);
        },
        Args::fields);
    if (refusal) return base::fail(std::move(*refusal));
    return out;
}

}  // namespace qn::app
