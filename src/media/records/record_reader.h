#pragma once
// The one reader of the export records, driven by each record's field table
// (record_fields.h). A record is read from an object (members in ascending
// byte order of their keys, unknown keys skipped unseen, then the required
// fields checked in declaration order) or from a positional array (item n is
// field n). Both roads run this code: on the interface road the value is read
// in place and texts are copied; on the render road the caller has handed
// the value over and texts and lists are moved out of it.
//
// Only the modules of this folder include it; everyone else uses the named
// readers of export_spec.h, export_clip.h, export_adjust.h and clip_parts.h.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"
#include "media/records/record_fields.h"

namespace qn::media {

namespace json = base::json;

enum class Road {
    interface,  // the value is read in place
    render,     // the value is handed over and moved from
};

template <Road road>
using In = std::conditional_t<road == Road::render, json::Value&, const json::Value&>;

template <class Kind>
struct KindReader;

// Walks a positional array item by item.
template <Road road>
struct ElementWalk {
    In<road> array;
    std::size_t next = 0;
};

// The next item read as `Kind` (consumed on the render road), none once the
// array is exhausted, or that kind's refusal.
template <class Kind, Road road>
base::Result<std::optional<typename Kind::type>> next_element_as(ElementWalk<road>& walk) {
    using T = typename Kind::type;
    if (walk.next >= walk.array.size()) return std::optional<T>{};
    auto read = KindReader<Kind>::template read<road>(walk.array[walk.next++]);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::optional<T>{std::move(*read)};
}

namespace detail {

template <class T>
std::unexpected<base::Error> refuse(base::Result<T>& failed) {
    return std::unexpected(std::move(failed.error()));
}

// Room reserved for a list up front: the array's length, but never more than
// the cap, so that a long hostile array cannot ask for a huge block at once.
inline std::size_t cautious(std::size_t length, std::size_t cap) { return std::min(length, cap); }

template <class R>
constexpr std::size_t list_reserve_cap() {
    if constexpr (requires { R::list_reserve; }) {
        return R::list_reserve;
    } else {
        return std::max<std::size_t>(1, (std::size_t{1} << 20) / sizeof(R));
    }
}

// The table of one record, laid out for the walks.
template <class R>
struct Table {
    static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(R::fields)>>;

    template <std::size_t I>
    using FieldAt = std::remove_cvref_t<decltype(std::get<I>(R::fields))>;
    template <std::size_t I>
    using KindAt = decltype(FieldAt<I>::kind);

    template <std::size_t... I>
    static constexpr std::array<std::string_view, count> keys_of(std::index_sequence<I...>) {
        return {std::get<I>(R::fields).key...};
    }
    template <std::size_t... I>
    static constexpr std::array<Presence, count> presences_of(std::index_sequence<I...>) {
        return {std::get<I>(R::fields).presence...};
    }

    static constexpr auto keys = keys_of(std::make_index_sequence<count>{});
    static constexpr auto presences = presences_of(std::make_index_sequence<count>{});

    // Field positions in ascending byte order of their keys, for the lookup.
    static constexpr auto by_key = [] {
        std::array<std::size_t, count> order{};
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
        return order;
    }();

    // The position of the field whose key is exactly `key`.
    static std::optional<std::size_t> find(std::string_view key) {
        auto it = std::lower_bound(by_key.begin(), by_key.end(), key,
                                   [](std::size_t position, std::string_view k) { return keys[position] < k; });
        if (it == by_key.end() || keys[*it] != key) return std::nullopt;
        return *it;
    }

    // Reading one member's value into its field.
    template <std::size_t I, Road road>
    static base::Result<void> read_member(R& out, In<road> value) {
        auto read = KindReader<KindAt<I>>::template read<road>(value);
        if (!read) return refuse(read);
        out.*(std::get<I>(R::fields).member) = std::move(*read);
        return {};
    }
    // Reading the next positional item into its field; false once the array ended.
    template <std::size_t I, Road road>
    static base::Result<bool> read_next(R& out, ElementWalk<road>& walk) {
        auto read = next_element_as<KindAt<I>, road>(walk);
        if (!read) return refuse(read);
        if (!*read) return false;
        out.*(std::get<I>(R::fields).member) = std::move(**read);
        return true;
    }

    template <Road road>
    using MemberReader = base::Result<void> (*)(R&, In<road>);
    template <Road road>
    using NextReader = base::Result<bool> (*)(R&, ElementWalk<road>&);

    template <Road road, std::size_t... I>
    static constexpr std::array<MemberReader<road>, count> member_readers_of(std::index_sequence<I...>) {
        return {&read_member<I, road>...};
    }
    template <Road road, std::size_t... I>
    static constexpr std::array<NextReader<road>, count> next_readers_of(std::index_sequence<I...>) {
        return {&read_next<I, road>...};
    }
    template <Road road>
    static constexpr auto member_readers = member_readers_of<road>(std::make_index_sequence<count>{});
    template <Road road>
    static constexpr auto next_readers = next_readers_of<road>(std::make_index_sequence<count>{});
};

template <class R, Road road>
base::Result<R> read_object(In<road> object) {
    using T = Table<R>;
    R out{};
    std::array<bool, T::count> seen{};
    // std::map: members come in ascending byte order of their keys.
    auto& members = object.template get_ref<std::conditional_t<road == Road::render, json::Value::object_t&,
                                                                 const json::Value::object_t&>>();
    for (auto& [key, value] : members) {
        const auto position = T::find(key);
        if (!position) continue;
        auto read = T::template member_readers<road>[*position](out, value);
        if (!read) return refuse(read);
        seen[*position] = true;
    }
    for (std::size_t i = 0; i < T::count; ++i) {
        if (!seen[i] && T::presences[i] == Presence::required) return std::unexpected(json::missing_field(T::keys[i]));
    }
    return out;
}

template <class R, Road road>
base::Result<R> read_positional(In<road> array) {
    using T = Table<R>;
    R out{};
    ElementWalk<road> walk{array};
    for (std::size_t i = 0; i < T::count; ++i) {
        auto more = T::template next_readers<road>[i](out, walk);
        if (!more) return refuse(more);
        if (*more) continue;
        for (std::size_t j = i; j < T::count; ++j) {
            if (T::presences[j] != Presence::defaulted) {
                return std::unexpected(
                    json::invalid_length(j, fmt::format("struct {} with {} elements", R::record_name, T::count)));
            }
        }
        return out;
    }
    if (array.size() > T::count) return std::unexpected(json::invalid_length(array.size(), "fewer elements in array"));
    return out;
}

// One array of exactly N numbers.
template <class Kind>
base::Result<typename Kind::item> read_number_tuple(const json::Value& element) {
    using Item = typename Kind::item;
    constexpr std::size_t n = std::tuple_size_v<Item>;
    if (!element.is_array()) return std::unexpected(json::invalid_type(element, Kind::element));
    const auto& items = element.get_ref<const json::Value::array_t&>();
    Item out{};
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= items.size()) return std::unexpected(json::invalid_length(items.size(), Kind::element));
        auto number = json::as_f64(items[i]);
        if (!number) return refuse(number);
        out[i] = *number;
    }
    if (items.size() > n) return std::unexpected(json::invalid_length(items.size(), "fewer elements in array"));
    return out;
}

// An array whose elements are each read by `read_one`.
template <class T, Road road, class ReadOne>
base::Result<std::vector<T>> read_list(In<road> value, std::size_t reserve_cap, ReadOne read_one) {
    if (!value.is_array()) return std::unexpected(json::invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(cautious(value.size(), reserve_cap));
    for (auto& element : value) {
        auto item = read_one(element);
        if (!item) return refuse(item);
        out.push_back(std::move(*item));
    }
    return out;
}

}  // namespace detail

template <>
struct KindReader<kind::Text> {
    template <Road road>
    static base::Result<std::string> read(In<road> value) {
        if (!value.is_string()) return std::unexpected(json::invalid_type(value, "a string"));
        if constexpr (road == Road::render) {
            return std::move(value.template get_ref<std::string&>());
        } else {
            return value.template get<std::string>();
        }
    }
};

template <>
struct KindReader<kind::Number> {
    template <Road>
    static base::Result<double> read(const json::Value& value) {
        return json::as_f64(value);
    }
};

template <>
struct KindReader<kind::Flag> {
    template <Road>
    static base::Result<bool> read(const json::Value& value) {
        return json::as_bool(value);
    }
};

template <>
struct KindReader<kind::Count> {
    template <Road>
    static base::Result<std::uint32_t> read(const json::Value& value) {
        return json::as_u32(value);
    }
};

template <>
struct KindReader<kind::Index> {
    template <Road>
    static base::Result<std::uint64_t> read(const json::Value& value) {
        return json::as_usize(value);
    }
};

template <class Inner>
struct KindReader<kind::Optional<Inner>> {
    using T = typename kind::Optional<Inner>::type;
    template <Road road>
    static base::Result<T> read(In<road> value) {
        if (value.is_null()) return T{};
        auto inner = KindReader<Inner>::template read<road>(value);
        if (!inner) return detail::refuse(inner);
        return T{std::move(*inner)};
    }
};

template <class Kind>
    requires requires { Kind::element; }
struct KindReader<Kind> {
    template <Road road>
    static base::Result<typename Kind::type> read(const json::Value& value) {
        return detail::read_list<typename Kind::item, Road::interface>(
            value, Kind::reserve_cap, [](const json::Value& element) { return detail::read_number_tuple<Kind>(element); });
    }
};

template <>
struct KindReader<kind::IndexList> {
    template <Road>
    static base::Result<std::vector<std::uint64_t>> read(const json::Value& value) {
        return detail::read_list<std::uint64_t, Road::interface>(value, std::size_t{1} << 17, json::as_usize);
    }
};

template <class R>
struct KindReader<kind::Record<R>> {
    template <Road road>
    static base::Result<R> read(In<road> value) {
        if (value.is_object()) return detail::read_object<R, road>(value);
        if (value.is_array()) return detail::read_positional<R, road>(value);
        return std::unexpected(json::invalid_type(value, fmt::format("struct {}", R::record_name)));
    }
};

template <class R>
struct KindReader<kind::ListOf<R>> {
    template <Road road>
    static base::Result<std::vector<R>> read(In<road> value) {
        return detail::read_list<R, road>(value, detail::list_reserve_cap<R>(), [](In<road> element) {
            return KindReader<kind::Record<R>>::template read<road>(element);
        });
    }
};

// Reads `value` as `Kind` on `road`.
template <class Kind, Road road>
base::Result<typename Kind::type> read_as(In<road> value) {
    return KindReader<Kind>::template read<road>(value);
}

// The position of `R`'s field whose key is exactly `key`, or none.
template <class R>
std::optional<std::size_t> field_position(std::string_view key) {
    return detail::Table<R>::find(key);
}

}  // namespace qn::media
