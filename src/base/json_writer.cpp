// Compact and indented writers, and the float text they share with messages.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"

namespace qn::base::json {

namespace {

// The bytes the escaped form of valid UTF-8 takes, without its quotes.
std::size_t escaped_length(std::string_view raw) {
    std::size_t out = raw.size();
    for (const char byte : raw) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        const bool short_form = c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
        out += short_form ? 1 : 5;
    }
    return out;
}

// Writes the escaped form at `at`, which has room for escaped_length bytes.
void escape_into(char* at, std::string_view raw) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char byte : raw) {
        // Plain char may be signed; without the cast a UTF-8 byte of 0x80 or more could compare
        // below 0x20 and be escaped instead of copied.
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c != '"' && c != '\\') {
            *at++ = byte;
            continue;
        }
        *at++ = '\\';
        switch (c) {
            case '"': *at++ = '"'; break;
            case '\\': *at++ = '\\'; break;
            case '\b': *at++ = 'b'; break;
            case '\f': *at++ = 'f'; break;
            case '\n': *at++ = 'n'; break;
            case '\r': *at++ = 'r'; break;
            case '\t': *at++ = 't'; break;
            default:
                for (const char x : {'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]}) *at++ = x;
        }
    }
}

// Escapes as JSON requires; text that is not valid UTF-8 is repaired first
// so that a writer never fails on it. The room is made once, so that a
// large text is written in one pass without moving.
void write_string(std::string& out, std::string_view raw) {
    // Declared outside the branch because raw is pointed at it and must stay valid until the bytes
    // are written.
    std::string repaired;
    if (!text::is_valid_utf8(raw)) {
        repaired = text::to_valid_utf8(raw);
        raw = repaired;
    }
    const std::size_t start = out.size();
    // The 2 is for the quotes. With 5 bytes already in out and a"b to write, the escaped form
    // takes 4, so end is 11 and the quotes land at 5 and 10. raw must not view into out itself,
    // since growing out can move its bytes.
    const std::size_t end = start + escaped_length(raw) + 2;
    // Grown without zero-filling: every byte of the room is written.
    out.resize_and_overwrite(end, [&](char* data, std::size_t) {
        data[start] = '"';
        escape_into(data + start + 1, raw);
        data[end - 1] = '"';
        return end;
    });
}

// Appends one JSON value to a string it only refers to, so that string must outlive the writer.
// value picks the form by type, and array and object call it again one level deeper, so the call
// stack grows with the nesting of the input.
template <class J>
class Writer {
public:
    // indent < 0: compact.
    Writer(std::string& out, int indent) : out_(out), indent_(indent) {}

    void value(const J& v, int level) {
        switch (v.type()) {
            case J::value_t::null:
            // A discarded value has no JSON form of its own, so it is written as null.
            case J::value_t::discarded: out_.append("null"); break;
            case J::value_t::boolean: out_.append(v.template get<bool>() ? "true" : "false"); break;
            case J::value_t::number_integer: out_.append(fmt::format("{}", v.template get<std::int64_t>())); break;
            // Kept apart from the signed case so that numbers above the int64 maximum keep their
            // value.
            case J::value_t::number_unsigned: out_.append(fmt::format("{}", v.template get<std::uint64_t>())); break;
            case J::value_t::number_float: number(v.template get<double>()); break;
            case J::value_t::string: write_string(out_, v.template get_ref<const std::string&>()); break;
            case J::value_t::array: array(v, level); break;
            case J::value_t::object: object(v, level); break;
            case J::value_t::binary: binary(v, level); break;
        }
    }

private:
    std::string& out_;
    int indent_;

    void number(double d) {
        // JSON has no spelling for NaN or the infinities; float_text would give bare words that a
        // JSON reader rejects.
        if (!std::isfinite(d)) {
            out_.append("null");
        } else {
            out_.append(float_text(d));
        }
    }

    void break_line(int level) {
        // Only a negative indent is compact. An indent of 0 still breaks lines but adds no spaces;
        // indent 2 at level 3 adds 6.
        if (indent_ < 0) return;
        out_.push_back('\n');
        out_.append(static_cast<std::size_t>(level) * static_cast<std::size_t>(indent_), ' ');
    }

    void array(const J& v, int level) {
        out_.push_back('[');
        bool first = true;
        for (const auto& element : v) {
            if (!first) out_.push_back(',');
            first = false;
            break_line(level + 1);
            value(element, level + 1);
        }
        // The closing bracket goes on its own line at the container's level, but an empty array
        // stays as [] with no break.
        if (!first) break_line(level);
        out_.push_back(']');
    }

    void object(const J& v, int level) {
        out_.push_back('{');
        bool first = true;
        for (const auto& [key, member] : v.items()) {
            if (!first) out_.push_back(',');
            first = false;
            break_line(level + 1);
            write_string(out_, key);
            out_.append(indent_ < 0 ? ":" : ": ");
            value(member, level + 1);
        }
        if (!first) break_line(level);
        out_.push_back('}');
    }

    // Byte strings do not come from our reader; they are written as arrays of numbers.
    void binary(const J& v, int level) {
        // Going through a real array gives the same commas and indentation as any other: bytes
        // 0x01 and 0xff come out compactly as [1,255].
        J numbers = J::array();
        for (const auto byte : v.get_binary()) numbers.push_back(static_cast<std::uint64_t>(byte));
        array(numbers, level);
    }
};

template <class J>
std::string write_with(const J& value, int indent) {
    std::string out;
    Writer<J>(out, indent).value(value, 0);
    return out;
}

}  // namespace

// Takes the shortest digits and the exponent from to_chars, then lays them out anew: plain
// decimals for middling sizes, an exponent for the rest. Plain results always carry a decimal
// point, so 3 gives 3.0 and still reads as a float.
std::string float_text(double value) {
    // NaN and the infinities must leave early, as their text has no exponent for the parsing below
    // to split on.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest digits in scientific form: [-]d[.ddd]e[+-]xx.
    char buffer[64];
    // Without a precision, to_chars gives the fewest digits that read back as the same double.
    // That is at most 17 digits, so 64 bytes hold them with sign, point and exponent.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t e = sci.find('e');
    std::string sign;
    std::string digits;
    for (const char c : sci.substr(0, e)) {
        if (c == '-') {
            sign = "-";
        } else if (c != '.') {
            digits.push_back(c);
        }
    }
    // atoi needs terminated text, which the view into buffer is not; it takes the sign and leading
    // zero, so +02 gives 2 and -05 gives -5.
    const int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());

    // The value is 0.digits × 10^point.
    const int length = static_cast<int>(digits.size());
    // For 150 the scientific text is 1.5e+02: digits 15, exponent 2, point 3, and 0.15 × 10^3 is
    // 150.
    const int point = exp10 + 1;
    std::string body;
    // Whole numbers are padded with zeros up to the point: digits 15 with point 3 give 150.0. The
    // limit of 16 keeps 1e15 written out in full, while 1e16 has point 17 and stays 1e16.
    if (point >= length && point <= 16) {
        body = digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
    } else if (point > 0 && point <= 16) {
        // The point falls inside the digits: 125 with point 2 gives 12.5.
        body = digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        // Small values get leading zeros: 0.00001 has point -4, so four zeros come before the 1.
        // The next power down has point -5 and is written 1e-6.
        body = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (length == 1) {
        body = fmt::format("{}e{}", digits, point - 1);
    } else {
        // point - 1 is the scientific exponent again, now without plus sign or padding: digits 15
        // with point -6 give 1.5e-7.
        body = fmt::format("{}.{}e{}", digits.substr(0, 1), digits.substr(1), point - 1);
    }
    return sign + body;
}

void append_string(std::string& out, std::string_view raw) { write_string(out, raw); }

std::string write(const Value& value) { return write_with(value, -1); }

std::string write_string_map(const StringMap& members) {
    // Starts with the two braces; each member then adds four quotes, a colon and a comma to its
    // escaped texts. A map of a to b reserves 10 bytes and fills 9, as the last member has no
    // comma.
    std::size_t length = 2;
    for (const auto& [name, text] : members) length += escaped_length(name) + escaped_length(text) + 6;
    std::string out;
    // Exact for valid text, so that a large map is written without moving.
    out.reserve(length);
    out.push_back('{');
    bool first = true;
    for (const auto& [name, text] : members) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, name);
        out.push_back(':');
        write_string(out, text);
    }
    out.push_back('}');
    return out;
}
std::string write(const Record& value) { return write_with(value, -1); }
// A negative indent would mean compact to Writer, so it is raised to 0, which still puts each
// element on its own line.
std::string write_pretty(const Value& value, int indent) { return write_with(value, indent < 0 ? 0 : indent); }
std::string write_pretty(const Record& value, int indent) { return write_with(value, indent < 0 ? 0 : indent); }

}  // namespace qn::base::json
