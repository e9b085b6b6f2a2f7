// Typed reading of values and the refusal texts of the argument decoder.
#include <limits>

#include <fmt/format.h>
#include <utf8proc.h>

#include "base/json.h"
#include "base/text.h"

namespace qn::base::json {

namespace {

// Shown escaped in a quoted string: controls, format and private-use
// characters, unassigned ones, separators other than the plain blank, and
// combining marks (which would otherwise join the quote mark).
bool shown_escaped(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_CC:
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
        case UTF8PROC_CATEGORY_CN:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_MN:
        case UTF8PROC_CATEGORY_ME: return true;
        case UTF8PROC_CATEGORY_ZS: return c != U' ';
        default: return false;
    }
}

std::string debug_quoted(std::string_view raw) {
    std::string out = "\"";
    for (std::size_t pos = 0; pos < raw.size();) {
        const text::Decoded step = text::decode_at(raw, pos);
        const char32_t c = step.scalar;
        switch (c) {
            case U'"': out.append("\\\""); break;
            case U'\\': out.append("\\\\"); break;
            case U'\0': out.append("\\0"); break;
            case U'\t': out.append("\\t"); break;
            case U'\r': out.append("\\r"); break;
            case U'\n': out.append("\\n"); break;
            default:
                if (shown_escaped(c)) {
                    out.append(fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c)));
                } else if (step.valid) {
                    // Well-formed text is copied byte for byte; for a malformed sequence the
                    // scalar the decoder returned is written instead of the bad bytes.
                    out.append(raw.substr(pos, step.length));
                } else {
                    text::append_utf8(out, c);
                }
        }
        // The loop relies on decode_at giving a length of at least 1 for malformed bytes too, or
        // it would not end.
        pos += step.length;
    }
    out.push_back('"');
    return out;
}

// An unsigned count no larger than `max`; `name` is the expectation text.
Result<std::uint64_t> as_unsigned(const Value& value, std::uint64_t max, std::string_view name) {
    // The unsigned test must come first, because is_number_integer is true for unsigned values as
    // well. The reader stores integers without a minus sign as unsigned, so among parsed values
    // just the negative ones reach the second test.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        // Right kind but out of range is an invalid value, not an invalid type: 4294967296 against
        // a `max` of 4294967295 ends here, while 1.5 falls through to the last line.
        if (n > max) return std::unexpected(invalid_value(value, name));
        return n;
    }
    if (value.is_number_integer()) return std::unexpected(invalid_value(value, name));  // negative
    return std::unexpected(invalid_type(value, name));
}

}  // namespace

std::string describe_unexpected(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded: return "null";
        case Value::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Value::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Value::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        // float_text keeps the point, so 1.0 is reported as `1.0` and can't be mistaken for an
        // integer.
        case Value::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case Value::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
        case Value::value_t::array: return "sequence";
        case Value::value_t::object: return "map";
        case Value::value_t::binary: return "byte array";
    }
    // The cases above return for each kind; this covers a type value outside the enumeration, so
    // that no path ends without a result.
    return "null";
}

Error invalid_type(const Value& value, std::string_view expected) {
    return Error{fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected)};
}

Error invalid_value(const Value& value, std::string_view expected) {
    return Error{fmt::format("invalid value: {}, expected {}", describe_unexpected(value), expected)};
}

Error invalid_length(std::size_t length, std::string_view expected) {
    return Error{fmt::format("invalid length {}, expected {}", length, expected)};
}

Error missing_field(std::string_view name) { return Error{fmt::format("missing field `{}`", name)}; }

Error duplicate_field(std::string_view name) { return Error{fmt::format("duplicate field `{}`", name)}; }

Result<std::string> as_string(const Value& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

// Takes `value` by value because the loop empties its strings; a caller that moves its object in
// spares the copy.
Result<StringMap> as_string_map(Value value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
    StringMap out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it->is_string()) return std::unexpected(invalid_type(*it, "a string"));
        // The object yields its names in byte order, which is the order of the map too, so each
        // new entry belongs at the end and the hint saves the search.
        out.emplace_hint(out.end(), it.key(), std::move(it->get_ref<std::string&>()));
    }
    return out;
}

Result<bool> as_bool(const Value& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Result<std::int64_t> as_i64(const Value& value) {
    // is_number_integer also holds for unsigned values, hence the second test; what is left is
    // held as a signed 64-bit number and needs no range check.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        // 9223372036854775807 passes and 9223372036854775808 is refused; without the check the
        // cast below would turn the latter negative.
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(invalid_value(value, "i64"));
        }
        return static_cast<std::int64_t>(n);
    }
    return std::unexpected(invalid_type(value, "i64"));
}

Result<std::uint64_t> as_u64(const Value& value) {
    // With the largest 64-bit number as limit the range check can't refuse anything, so the kind
    // alone decides.
    return as_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::uint64_t> as_usize(const Value& value) {
    // Same range as as_u64 on every platform; the messages differ in naming `usize`.
    return as_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "usize");
}

Result<std::uint32_t> as_u32(const Value& value) {
    const auto n = as_unsigned(value, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return std::unexpected(n.error());
    // The limit passed above guarantees that the narrowing loses no bits.
    return static_cast<std::uint32_t>(*n);
}

Result<double> as_f64(const Value& value) {
    if (value.is_number_float()) return value.get<double>();
    // Unsigned goes before the general integer test, which it would pass too: read as signed,
    // 18446744073709551615 would become -1. Integers beyond 2^53 may be rounded: 9007199254740993
    // gives 9007199254740992.
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    return std::unexpected(invalid_type(value, "f64"));
}

}  // namespace qn::base::json
