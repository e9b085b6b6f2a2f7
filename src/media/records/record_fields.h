#pragma once
// How the export records name their members: one table per record, each row
// the JSON key, the member, the kind of value it takes and whether it may be
// absent. The record's own default member initialisers are the absent values.
//
//     struct TrkMat {
//         std::uint64_t src = 0;
//         std::string filter;
//         static constexpr std::string_view record_name = "TrkMat";
//         static constexpr auto fields = std::tuple{
//             record_field("src", &TrkMat::src, kind::Index{}, Presence::required),
//             record_field("filter", &TrkMat::filter, kind::Text{}, Presence::required)};
//     };
//
// The same table drives the readers (record_reader.h) and the reply writer,
// which writes the members in this order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qn::media {

using Pair = std::array<double, 2>;
using Quad = std::array<double, 4>;

// The kinds of value a member takes; each names the type it reads into.
namespace kind {

struct Text {
    using type = std::string;
};
struct Number {
    using type = double;
};
struct Flag {
    using type = bool;
};
struct Count {  // 0 ..= 4294967295
    using type = std::uint32_t;
};
struct Index {  // 0 ..= 2^64 - 1
    using type = std::uint64_t;
};
template <class Inner>
struct Optional {  // null or the inner kind
    using type = std::optional<typename Inner::type>;
};
template <class Item, std::size_t max_reserve>
struct NumberTuples {  // a list of arrays of exactly `Item`'s size of numbers
    using item = Item;
    using type = std::vector<Item>;
    static constexpr std::size_t reserve_cap = max_reserve;  // room reserved up front at most
};
// The clip's speed ramp, the keyframe tracks and the remap segments differ
// only in how a bad element is described.
struct PairList : NumberTuples<Pair, 65536> {
    static constexpr std::string_view element = "a tuple of size 2";
};
struct KeyList : NumberTuples<Pair, 65536> {
    static constexpr std::string_view element = "an array of length 2";
};
struct QuadList : NumberTuples<Quad, 32768> {
    static constexpr std::string_view element = "an array of length 4";
};
struct IndexList {
    using type = std::vector<std::uint64_t>;
};
template <class R>
struct Record {  // an object or a positional array of R; null is refused
    using type = R;
};
template <class R>
struct ListOf {  // an array of R
    using type = std::vector<R>;
};

}  // namespace kind

enum class Presence {
    required,    // absent in either form: refused
    defaulted,   // absent in either form: the absent value
    positional,  // absent from an object: the absent value; missing from a positional array: refused
};

template <class Owner, class T, class Kind>
struct RecordField {
    std::string_view key;
    T Owner::*member;
    Kind kind;
    Presence presence;
};

template <class Owner, class T, class Kind>
constexpr RecordField<Owner, T, Kind> record_field(std::string_view key, T Owner::*member, Kind kind,
                                                   Presence presence = Presence::defaulted) {
    static_assert(std::is_same_v<T, typename Kind::type>, "the member's type is not the one its kind reads");
    return {key, member, kind, presence};
}

}  // namespace qn::media
