/*
 * Converts JSON tree nodes into typed values and writes values back as indented text. Each typed
 * reader checks the node's type before taking the value and returns an error otherwise; the
 * optional ones accept null first and then rely on the plain reader. On the writing side,
 * PrettyOut keeps a stack with one counter for each open bracket, and commas, line breaks and
 * indentation all follow from it. So open and close must pair up, and key or element must come
 * before each value inside a bracket.
 */
#include "fb/store/record_io.h"

#include <cmath>
#include <iterator>
#include <limits>

namespace qn::fb::store_io {

namespace json = base::json;

namespace {

// The scalar as a free value, for the reader's messages.
json::Value scalar(const Node& node) {
    // Arrays and objects come back empty, without their contents, so the result serves for
    // messages only. value() handles both kinds itself before it falls back on this.
    switch (node.type()) {
        case Node::value_t::boolean: return node.get<bool>();
        case Node::value_t::number_integer: return node.get<std::int64_t>();
        case Node::value_t::number_unsigned: return node.get<std::uint64_t>();
        case Node::value_t::number_float: return node.get<double>();
        case Node::value_t::string: return node.get_ref<const std::string&>();
        case Node::value_t::array: return json::Value::array();
        case Node::value_t::object: return json::Value::object();
        default: return nullptr;
    }
}

base::Error out_of_range(const Node& node, std::string_view expected) {
    return json::invalid_value(scalar(node), expected);
}

}  // namespace

base::Result<Node> parse_store_text(std::string_view text) {
    json::ReadOptions options;
    options.keep_duplicates = true;
    return json::parse_ordered(text, options);
}

base::Error wrong_type(const Node& node, std::string_view expected) {
    return json::invalid_type(scalar(node), expected);
}

base::Result<std::string> text(const Node& node) {
    if (!node.is_string()) return std::unexpected(wrong_type(node, "a string"));
    return node.get<std::string>();
}

base::Result<std::optional<std::string>> opt_text(const Node& node) {
    if (node.is_null()) return std::optional<std::string>();
    auto got = text(node);
    if (!got) return std::unexpected(got.error());
    return std::optional<std::string>(std::move(*got));
}

base::Result<std::int64_t> i64(const Node& node) {
    // Unsigned nodes are tested first because they can hold more than the result can:
    // 9223372036854775807 passes, 9223372036854775808 is refused instead of wrapping to a negative
    // number.
    if (node.is_number_unsigned()) {
        const auto n = node.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(out_of_range(node, "i64"));
        }
        return static_cast<std::int64_t>(n);
    }
    if (node.is_number_integer()) return node.get<std::int64_t>();
    return std::unexpected(wrong_type(node, "i64"));
}

base::Result<std::optional<std::int64_t>> opt_i64(const Node& node) {
    if (node.is_null()) return std::optional<std::int64_t>();
    auto got = i64(node);
    if (!got) return std::unexpected(got.error());
    return std::optional<std::int64_t>(*got);
}

base::Result<std::uint64_t> u64(const Node& node) {
    if (node.is_number_unsigned()) return node.get<std::uint64_t>();
    // An integer not held as unsigned, such as -1, has the right type but the wrong range, so it
    // gets the range error; text or a fraction gets the type error below.
    if (node.is_number_integer()) return std::unexpected(out_of_range(node, "u64"));
    return std::unexpected(wrong_type(node, "u64"));
}

base::Result<std::uint32_t> u32(const Node& node) {
    if (node.is_number_unsigned()) {
        const auto n = node.get<std::uint64_t>();
        // The check runs on the full 64 bits before narrowing; otherwise 4294967296 would silently
        // become 0.
        if (n > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(out_of_range(node, "u32"));
        return static_cast<std::uint32_t>(n);
    }
    if (node.is_number_integer()) return std::unexpected(out_of_range(node, "u32"));
    return std::unexpected(wrong_type(node, "u32"));
}

base::Result<bool> boolean(const Node& node) {
    if (!node.is_boolean()) return std::unexpected(wrong_type(node, "a boolean"));
    return node.get<bool>();
}

base::Result<double> f64(const Node& node) {
    if (node.is_number_float()) return node.get<double>();
    // Integers above 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
    if (node.is_number_unsigned()) return static_cast<double>(node.get<std::uint64_t>());
    if (node.is_number_integer()) return static_cast<double>(node.get<std::int64_t>());
    return std::unexpected(wrong_type(node, "f64"));
}

json::Value value(const Node& node) {
    if (node.is_array()) {
        json::Value out = json::Value::array();
        out.get_ref<json::Value::array_t&>().reserve(node.size());
        for (const auto& element : node) out.push_back(value(element));
        return out;
    }
    if (node.is_object()) {
        json::Value out = json::Value::object();
        auto& members = out.get_ref<json::Value::object_t&>();
        // Assigning over an earlier entry is what makes the last repeat win: `{"a":1,"a":2}` gives
        // 2. The tree still holds both members at this point.
        for (const auto& [key, member] : node.items()) members.insert_or_assign(key, value(member));
        return out;
    }
    return scalar(node);
}

void PrettyOut::next_line() {
    // The counter is read before it is raised, so the first item gets no comma and later ones get
    // theirs in front, which leaves none trailing. A bracket must be open, since back() on an
    // empty stack is undefined.
    if (counts_.back()++ > 0) out_.push_back(',');
    out_.push_back('\n');
    // The stack already includes the enclosing bracket: members of the outermost object get two
    // blanks, those of an object inside it four.
    out_.append(counts_.size() * 2, ' ');
}

void PrettyOut::open(char bracket) {
    out_.push_back(bracket);
    counts_.push_back(0);
}

void PrettyOut::close(char bracket) {
    const std::size_t items = counts_.back();
    // Popped before indenting, so that the closing bracket lines up with the line that opened it.
    // With no items written, it follows the opening bracket directly.
    counts_.pop_back();
    if (items > 0) {
        out_.push_back('\n');
        out_.append(counts_.size() * 2, ' ');
    }
    out_.push_back(bracket);
}

void PrettyOut::key(std::string_view name) {
    next_line();
    write(name);
    out_.append(": ");
}

void PrettyOut::element() { next_line(); }

void PrettyOut::write(std::int64_t number) { fmt::format_to(std::back_inserter(out_), "{}", number); }

void PrettyOut::write(std::uint64_t number) { fmt::format_to(std::back_inserter(out_), "{}", number); }

void PrettyOut::write(double number) {
    // JSON has no form for NaN or infinity. f64 refuses null, so a number meant to be read back
    // through it has to be finite.
    if (!std::isfinite(number)) {
        write(nullptr);
    } else {
        out_.append(json::float_text(number));
    }
}

void PrettyOut::write(const json::Value& value) {
    switch (value.type()) {
        case json::Value::value_t::array:
            open('[');
            for (const auto& element_value : value) {
                // Nested values go through the same counters as records do, so a free value is
                // indented correctly at whatever depth it starts.
                element();
                write(element_value);
            }
            close(']');
            return;
        case json::Value::value_t::object:
            open('{');
            for (const auto& [name, member_value] : value.items()) {
                key(name);
                write(member_value);
            }
            close('}');
            return;
        // The explicit type picks the scalar overload; passing `value` itself would call this
        // function again without end.
        case json::Value::value_t::boolean: write(value.get<bool>()); return;
        case json::Value::value_t::number_integer: write(value.get<std::int64_t>()); return;
        case json::Value::value_t::number_unsigned: write(value.get<std::uint64_t>()); return;
        case json::Value::value_t::number_float: write(value.get<double>()); return;
        case json::Value::value_t::string: write(value.get_ref<const std::string&>()); return;
        default: write(nullptr); return;
    }
}

}  // namespace qn::fb::store_io
