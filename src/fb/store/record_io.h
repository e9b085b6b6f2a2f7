#pragma once
// Reading and building the store's records on the ordered JSON tree.
//
// The store's text is parsed once with every repeated member kept, so that
// each level applies its own rule: a record refuses a member given twice,
// while a free value inside it (a layout, a snapshot, an anchor) keeps the
// last one and comes out with its members in byte order.
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"

namespace qn::fb::store_io {

using Node = base::json::Record;

// The store's parse: strict, repeats kept for the readers above to judge.
base::Result<Node> parse_store_text(std::string_view text);

// "invalid type: {what node is}, expected {expected}".
base::Error wrong_type(const Node& node, std::string_view expected);

base::Result<std::string> text(const Node& node);
base::Result<std::optional<std::string>> opt_text(const Node& node);  // null: none
base::Result<std::int64_t> i64(const Node& node);
base::Result<std::optional<std::int64_t>> opt_i64(const Node& node);
base::Result<std::uint32_t> u32(const Node& node);
base::Result<std::uint64_t> u64(const Node& node);
base::Result<bool> boolean(const Node& node);
base::Result<double> f64(const Node& node);  // an integer widens

// A free value: every member kept, a repeated one keeps its last value,
// integers stay integers.
base::json::Value value(const Node& node);

// Any value kept whole, null included.
inline base::Result<base::json::Value> any_value(const Node& node) { return value(node); }

template <class>
struct owner_of;
template <class T, class V>
struct owner_of<V T::*> {
    using type = T;
};

// A member reader: reads the value with `R` and stores it in the member `M`.
template <auto M, auto R>
base::Result<void> put(const Node& node, typename owner_of<decltype(M)>::type& into) {
    auto got = R(node);
    if (!got) return std::unexpected(got.error());
    into.*M = std::move(*got);
    return {};
}

// One member of a record: its key, whether its absence is a fault, and how
// its value is taken into the record.
template <class T>
struct Member {
    std::string_view key;
    bool required;
    base::Result<void> (*read)(const Node& node, T& into);
};

// How a short array form is refused: by its length against the range it
// may have, or by the position of the first required element it lacks.
enum class ShortArray { length, position };

// A record from an object (members by exact name, unknown ones skipped, a
// repeat refused, the first missing required one named) or from an array
// (elements in member order; the required ones must all be there).
template <class T, std::size_t N>
base::Result<T> read_record(const Node& node, const std::array<Member<T>, N>& members, std::string_view what,
                            ShortArray short_array = ShortArray::length) {
    T out{};
    if (node.is_object()) {
        std::bitset<N> seen;
        for (const auto& [key, member] : node.items()) {
            std::size_t k = 0;
            while (k < N && members[k].key != key) ++k;
            if (k == N) continue;
            if (seen[k]) return std::unexpected(base::json::duplicate_field(key));
            seen[k] = true;
            if (auto read = members[k].read(member, out); !read) return std::unexpected(read.error());
        }
        for (std::size_t k = 0; k < N; ++k) {
            if (members[k].required && !seen[k]) return std::unexpected(base::json::missing_field(members[k].key));
        }
        return out;
    }
    if (node.is_array()) {
        std::size_t least = 0;
        for (std::size_t k = 0; k < N; ++k) {
            if (members[k].required) least = k + 1;
        }
        if (short_array == ShortArray::position && node.size() < least) {
            std::size_t k = node.size();
            while (!members[k].required) ++k;
            return std::unexpected(base::json::invalid_length(k, fmt::format("{} with {} elements", what, N)));
        }
        if (node.size() < least || node.size() > N) {
            return std::unexpected(base::json::invalid_length(
                node.size(), least == N ? fmt::format("{} with {} elements", what, N)
                                        : fmt::format("{} with {} to {} elements", what, least, N)));
        }
        for (std::size_t k = 0; k < node.size(); ++k) {
            if (auto read = members[k].read(node[k], out); !read) return std::unexpected(read.error());
        }
        return out;
    }
    return std::unexpected(wrong_type(node, what));
}

// An array of records; null or anything else is refused.
template <class T, class ReadOne>
base::Result<std::vector<T>> read_list(const Node& node, ReadOne read_one) {
    if (!node.is_array()) return std::unexpected(wrong_type(node, "a sequence"));
    std::vector<T> out;
    out.reserve(node.size());
    for (const auto& element : node) {
        auto one = read_one(element);
        if (!one) return std::unexpected(one.error());
        out.push_back(std::move(*one));
    }
    return out;
}

// A map of the store (registry items, cached threads, drafts): an object
// whose members are read with `read_one`; a name given twice keeps its
// last value, and the map holds its names in byte order.
template <class T, class ReadOne>
base::Result<std::map<std::string, T>> read_map(const Node& node, ReadOne read_one) {
    if (!node.is_object()) return std::unexpected(wrong_type(node, "a map"));
    std::map<std::string, T> out;
    for (const auto& [key, member] : node.items()) {
        auto one = read_one(member);
        if (!one) return std::unexpected(one.error());
        out.insert_or_assign(key, std::move(*one));
    }
    return out;
}

// The store's indented layout, written as the records are walked: two
// blanks per level, every member and element on its own line, "[]" and "{}"
// for empty ones, no line break at the end.
class PrettyOut {
public:
    explicit PrettyOut(std::string& out) : out_(out) {}

    void open(char bracket);   // '{' or '['
    void close(char bracket);  // '}' or ']'
    void key(std::string_view name);  // the next member of the open object
    void element();                   // the next element of the open array

    void write(std::string_view text) { base::json::append_string(out_, text); }
    void write(const char* text) { write(std::string_view(text)); }
    void write(const std::string& text) { write(std::string_view(text)); }
    void write(std::int64_t number);
    void write(std::uint64_t number);
    void write(std::uint32_t number) { write(static_cast<std::uint64_t>(number)); }
    void write(bool flag) { out_.append(flag ? "true" : "false"); }
    void write(double number);  // shortest text that reads back, whole with ".0"; null when not finite
    void write(std::nullptr_t) { out_.append("null"); }
    // A free value at the current depth; objects come in byte order of their names.
    void write(const base::json::Value& value);
    template <class T>
    void write(const std::optional<T>& maybe) {
        if (maybe) {
            write(*maybe);
        } else {
            write(nullptr);
        }
    }

    template <class T>
    void member(std::string_view name, const T& value) {
        key(name);
        write(value);
    }

private:
    void next_line();

    std::string& out_;
    std::vector<std::size_t> counts_;  // items written at each open level
};

}  // namespace qn::fb::store_io
