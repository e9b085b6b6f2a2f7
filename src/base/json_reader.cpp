// The strict reader: recursive descent over the bytes. Positions in messages
// are 1-based lines and byte columns; a fault found while looking ahead names
// the byte looked at, a fault found after taking a byte names the byte taken.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"

namespace qn::base::json {

namespace {

// nested counts down before it tests, so 127 open arrays and objects are accepted and the 128th is
// refused. The limit bounds the recursion and with it the use of the stack.
constexpr int kDepthLimit = 128;

// Locale-independent strtod: the program runs under the user's locale.
double c_strtod(const std::string& digits, bool& overflow) {
    // Created once, on the first call, and kept for the life of the process. Under a locale with a
    // decimal comma, plain strtod would stop at the point and read "1.5" as 1.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod_l sets errno on a range error but does not clear it on success, so an old ERANGE
    // would otherwise be taken for an overflow.
    errno = 0;
    const double value = strtod_l(digits.c_str(), nullptr, c_locale);
    // ERANGE may be set for results too small as well; those are kept, so 1e-400 reads as zero or
    // close to it, while 1e400 counts as overflow.
    overflow = errno == ERANGE && (value == HUGE_VAL || value == -HUGE_VAL);
    return value;
}

// Makes a single pass over one text, with pos_ at the next byte not yet taken. A method that
// returns false has recorded its fault first, and its callers return at once without touching it,
// so run reports the first fault met. An object reads one text and is then spent, since nothing
// resets its state.
template <class J>
class Reader {
public:
    Reader(std::string_view text, bool last_wins, bool keep_all)
        : text_(text), last_wins_(last_wins || keep_all), keep_all_(keep_all) {}

    Result<J> run() {
        J out;
        if (!value(out)) return fail(located());
        // Blanks may follow the value, anything else may not: "1 x" is refused at column 3.
        if (skip_blanks()) {
            fault(peek_at(), "trailing characters");
            return fail(located());
        }
        return out;
    }

private:
    using Object = typename J::object_t;

    // A view, not a copy: the caller's text must stay alive until run returns.
    std::string_view text_;
    bool last_wins_;
    bool keep_all_;
    std::size_t pos_ = 0;
    int depth_left_ = kDepthLimit;
    std::string fault_;
    // Counts the bytes up to and including the one named, so on the first line it is already the
    // 1-based column.
    std::size_t fault_pos_ = 0;

    // Looking ahead names the next byte; taking names the last byte taken.
    std::size_t peek_at() const { return std::min(text_.size(), pos_ + 1); }
    // pos_ stands just behind the last byte taken, which makes it that byte's 1-based number.
    std::size_t taken_at() const { return pos_; }

    // Returns false in every case, so that a caller can record a fault and give up in one
    // statement.
    bool fault(std::size_t at, std::string_view message) {
        fault_ = message;
        fault_pos_ = at;
        return false;
    }

    std::string located() const { return json::located(text_, fault_pos_, fault_); }

    std::optional<unsigned char> peek() const {
        if (pos_ >= text_.size()) return std::nullopt;
        return static_cast<unsigned char>(text_[pos_]);
    }
    // The end of the text and a zero byte look alike here, so it suits tests for a particular
    // character, which both fail; where the end needs its own message, peek is asked.
    unsigned char peek_or_null() const { return peek().value_or(0); }
    std::optional<unsigned char> next() {
        auto c = peek();
        if (c) ++pos_;
        return c;
    }

    // Returns the first byte that is no blank without taking it, or nothing at the end of the
    // text.
    std::optional<unsigned char> skip_blanks() {
        while (auto c = peek()) {
            if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r') return c;
            ++pos_;
        }
        return std::nullopt;
    }

    bool value(J& out) {
        const auto c = skip_blanks();
        if (!c) return fault(peek_at(), "EOF while parsing a value");
        switch (*c) {
            // `out` is set before the rest of the word is checked; if the check fails, the fault
            // makes run discard the whole result.
            case 'n': ++pos_; out = nullptr; return word("ull");
            case 't': ++pos_; out = true; return word("rue");
            case 'f': ++pos_; out = false; return word("alse");
            // The minus is taken here, which is why number begins one byte back when it is told
            // the value is negative.
            case '-': ++pos_; return number(false, out);
            case '"': {
                ++pos_;
                std::string s;
                if (!string_body(s)) return false;
                out = std::move(s);
                return true;
            }
            case '[': return nested([&] { return array(out); });
            case '{': return nested([&] { return object(out); });
            default:
                if (*c >= '0' && *c <= '9') return number(true, out);
                return fault(peek_at(), "expected value");
        }
    }

    template <class Body>
    bool nested(Body body) {
        // Tested before the bracket is taken, so the position names the bracket. This path does
        // not give the level back, which has no effect because a fault ends the reading.
        if (--depth_left_ == 0) return fault(peek_at(), "recursion limit exceeded");
        ++pos_;
        const bool ok = body();
        ++depth_left_;
        return ok;
    }

    // "nul" fails as an early end and "nulx" at column 4, the byte that differs. In "nullx" the
    // word itself is accepted, and the x is left for the caller to refuse.
    bool word(std::string_view rest) {
        for (const char expected : rest) {
            const auto c = next();
            if (!c) return fault(taken_at(), "EOF while parsing a value");
            if (*c != static_cast<unsigned char>(expected)) return fault(taken_at(), "expected ident");
        }
        return true;
    }

    // ---- numbers -------------------------------------------------------

    static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

    bool number(bool positive, J& out) {
        // The text handed to strtod later must include the sign.
        const std::size_t start = positive ? pos_ : pos_ - 1;
        const auto first = next();
        if (!first) return fault(taken_at(), "EOF while parsing a value");
        if (!is_digit(*first)) return fault(taken_at(), "invalid number");

        bool is_float = false;
        bool fits = true;  // the integer part fits 64 bits
        std::uint64_t magnitude = *first - '0';
        if (*first == '0') {
            // A leading zero must stand alone: "01" is refused at column 2.
            if (is_digit(peek_or_null())) return fault(peek_at(), "invalid number");
        } else {
            while (is_digit(peek_or_null())) {
                const auto digit = static_cast<std::uint64_t>(peek_or_null() - '0');
                // Tests before multiplying, so the sum can't wrap. With 1844674407370955161 read
                // so far, a next digit 5 still fits (18446744073709551615) and a 6 does not. Once
                // `fits` is false the remaining digits are still taken, for the conversion to a
                // float.
                if (fits && magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
                if (fits) magnitude = magnitude * 10 + digit;
                ++pos_;
            }
        }
        if (peek_or_null() == '.') {
            is_float = true;
            if (!fraction()) return false;
        }
        // Marks the end of the significand, so that the test for zero below does not look at the
        // digits of the exponent.
        const std::size_t digits_end = pos_;
        if (peek_or_null() == 'e' || peek_or_null() == 'E') {
            is_float = true;
            bool zero_result = false;
            const bool zero_significand =
                text_.substr(start, digits_end - start).find_first_of("123456789") == std::string_view::npos;
            if (!exponent(zero_significand, zero_result)) return false;
            // The exponent was too large for strtod to be asked, but the sign survives:
            // -1e-99999999999 gives -0.0.
            if (zero_result) {
                out = positive ? 0.0 : -0.0;
                return true;
            }
        }

        // integer refuses negatives below the signed range, so -9223372036854775809 goes on to
        // become a float.
        if (!is_float && fits && integer(positive, magnitude, out)) return true;
        // Everything else, integers too long for 64 bits included, reads as a float.
        bool overflow = false;
        // strtod needs a terminated string, and text_ is a view that may go on behind the number;
        // hence the copy.
        const double value = c_strtod(std::string(text_.substr(start, pos_ - start)), overflow);
        if (overflow) return fault(taken_at(), "number out of range");
        out = value;
        return true;
    }

    static bool integer(bool positive, std::uint64_t magnitude, J& out) {
        // 2^63, the magnitude of the smallest signed 64-bit number, one more than that of the
        // largest.
        constexpr auto kMinMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
        if (positive) {
            // Stored as the unsigned kind even when small, which as_unsigned relies on to tell
            // these from negatives.
            out = magnitude;
        } else if (magnitude == 0) {
            out = -0.0;  // "-0" has no integer form
        } else if (magnitude <= kMinMagnitude) {
            // The subtraction is done unsigned, where wrapping is defined: for 5 it gives 2^64 -
            // 5, which the cast turns into -5. It also works for 2^63, whose negation could not
            // start from a signed value.
            out = static_cast<std::int64_t>(0 - magnitude);
        } else {
            return false;
        }
        return true;
    }

    bool fraction() {
        ++pos_;  // the point
        // At least one digit must follow the point: "1.x" is an invalid number at column 3, "1."
        // an early end.
        if (!is_digit(peek_or_null())) {
            return fault(peek_at(), peek() ? "invalid number" : "EOF while parsing a value");
        }
        while (is_digit(peek_or_null())) ++pos_;
        return true;
    }

    // An exponent past the 32-bit range: refused when it would overflow,
    // zero when it can only shrink the value.
    bool exponent(bool zero_significand, bool& zero_result) {
        ++pos_;  // e or E
        bool positive_exp = true;
        if (peek_or_null() == '+') {
            ++pos_;
        } else if (peek_or_null() == '-') {
            positive_exp = false;
            ++pos_;
        }
        // After the optional sign one digit is required, so "1e" and "1e+" both fail as an early
        // end.
        const auto first = next();
        if (!first) return fault(taken_at(), "EOF while parsing a value");
        if (!is_digit(*first)) return fault(taken_at(), "invalid number");
        std::int64_t exp = *first - '0';
        while (is_digit(peek_or_null())) {
            const int digit = peek_or_null() - '0';
            ++pos_;
            // The test below runs after each digit, so `exp` stays under about 2.2e10 and can't
            // overflow 64 bits.
            exp = exp * 10 + digit;
            if (exp > std::numeric_limits<std::int32_t>::max()) {
                // 1e99999999999 is refused, while 0e99999999999 and 1e-99999999999 are both zero.
                // For these the remaining digits must still be taken, or they would be judged as
                // text after the number.
                if (!zero_significand && positive_exp) return fault(taken_at(), "number out of range");
                while (is_digit(peek_or_null())) ++pos_;
                zero_result = true;
                return true;
            }
        }
        return true;
    }

    // ---- strings -------------------------------------------------------

    // The raw bytes up to the closing quote: the text never needs more room
    // than that, so a long string is read without moving.
    std::size_t raw_extent() const {
        std::size_t k = pos_;
        while (k < text_.size() && text_[k] != '"') k += text_[k] == '\\' ? 2 : 1;
        return std::min(k, text_.size()) - pos_;
    }

    bool string_body(std::string& out) {
        out.reserve(out.size() + raw_extent());
        while (true) {
            // Plain bytes are gathered and appended in one go. Bytes from 0x80 up pass unchecked,
            // because parse_as has already validated the whole text as UTF-8.
            const std::size_t run = pos_;
            while (pos_ < text_.size()) {
                const auto c = static_cast<unsigned char>(text_[pos_]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++pos_;
            }
            out.append(text_.substr(run, pos_ - run));
            if (pos_ == text_.size()) return fault(taken_at(), "EOF while parsing a string");
            // The byte that stopped the run is taken before it is judged, so a raw control
            // character is itself the position reported.
            const auto c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"') return true;
            if (c != '\\') return fault(taken_at(), "control character (\\u0000-\\u001F) found while parsing a string");
            if (!escape(out)) return false;
        }
    }

    bool escape(std::string& out) {
        const auto c = next();
        if (!c) return fault(taken_at(), "EOF while parsing a string");
        switch (*c) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': return unicode_escape(out);
            default: return fault(taken_at(), "invalid escape");
        }
    }

    // Four hex digits; all four are taken before they are judged.
    bool hex4(std::uint32_t& value) {
        // pos_ is at most the size of the text, so the subtraction can't wrap. Moving to the end
        // first makes the message name the end of the text.
        if (text_.size() - pos_ < 4) {
            pos_ = text_.size();
            return fault(taken_at(), "EOF while parsing a string");
        }
        value = 0;
        bool ok = true;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto c = static_cast<unsigned char>(text_[pos_ + k]);
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                ok = false;
            }
            value = value * 16 + digit;
        }
        pos_ += 4;
        return ok || fault(taken_at(), "invalid escape");
    }

    bool unicode_escape(std::string& out) {
        std::uint32_t unit = 0;
        if (!hex4(unit)) return false;
        // A trailing surrogate can't begin a pair. This has to be tested before the next check,
        // which would let it through as an ordinary character.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fault(taken_at(), "lone leading surrogate in hex escape");
        if (unit < 0xD800 || unit > 0xDBFF) {
            text::append_utf8(out, unit);
            return true;
        }
        // A leading surrogate must be followed by "\u" and a trailing one.
        for (const char expected : {'\\', 'u'}) {
            const auto c = peek();
            if (!c) return fault(taken_at(), "EOF while parsing a string");
            ++pos_;
            if (*c != static_cast<unsigned char>(expected)) return fault(taken_at(), "unexpected end of hex escape");
        }
        // The second unit has to be a trailing surrogate; an ordinary character written as an
        // escape is refused here, not kept as a character of its own.
        std::uint32_t low = 0;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fault(taken_at(), "lone leading surrogate in hex escape");
        text::append_utf8(out, (((unit - 0xD800) << 10) | (low - 0xDC00)) + 0x10000);
        return true;
    }

    // ---- arrays and objects -------------------------------------------

    bool array(J& out) {
        // Set before the first element is read, so that "[]" gives an empty array and not null.
        out = J::array();
        bool first = true;
        while (true) {
            const auto c = skip_blanks();
            if (!c) return fault(peek_at(), "EOF while parsing a list");
            if (*c == ']') {
                ++pos_;
                return true;
            }
            if (!first) {
                if (*c != ',') return fault(peek_at(), "expected `,` or `]`");
                ++pos_;
                const auto after = skip_blanks();
                // "[1,]" is refused at column 4, the bracket. If the text ends after the comma,
                // the call of value below reports it.
                if (after && *after == ']') return fault(peek_at(), "trailing comma");
            }
            first = false;
            J element;
            if (!value(element)) return false;
            out.push_back(std::move(element));
        }
    }

    // Yields false at the closing brace (taken) or on a fault.
    bool next_key(bool first, std::string& key, bool& done) {
        // Three outcomes: a closing brace gives true with `done` set and no key, a member gives
        // true with its name in `key`, and a fault gives false. The caller therefore looks at the
        // result first and at `done` second.
        const auto c = skip_blanks();
        if (!c) return fault(peek_at(), "EOF while parsing an object");
        if (*c == '}') {
            ++pos_;
            done = true;
            return true;
        }
        if (!first) {
            if (*c != ',') return fault(peek_at(), "expected `,` or `}`");
            ++pos_;
            const auto after = skip_blanks();
            if (!after) return fault(peek_at(), "EOF while parsing a value");
            if (*after == '}') return fault(peek_at(), "trailing comma");
            if (*after != '"') return fault(peek_at(), "key must be a string");
        } else if (*c != '"') {
            return fault(peek_at(), "key must be a string");
        }
        ++pos_;
        return string_body(key);
    }

    bool colon() {
        const auto c = skip_blanks();
        if (!c) return fault(peek_at(), "EOF while parsing an object");
        if (*c != ':') return fault(peek_at(), "expected `:`");
        ++pos_;
        return true;
    }

    bool object(J& out) {
        out = J::object();
        auto& members = out.template get_ref<Object&>();
        // Kept beside the object because the ordered form finds a name by linear search, which
        // would make reading a large object quadratic.
        std::unordered_set<std::string> seen;
        for (bool first = true;; first = false) {
            std::string key;
            bool done = false;
            if (!next_key(first, key, done)) return false;
            if (done) return true;
            if (keep_all_) {
                // Every member is kept: no need to know the names seen.
                J member;
                if (!colon() || !value(member)) return false;
                // The ordered form's own emplace would drop a repeated name; insert_new appends to
                // the underlying vector instead, so both members stay, in text order.
                insert_new(members, std::move(key), std::move(member));
                continue;
            }
            // Checked before the colon and the value, so a repeated name is reported even if what
            // follows it is malformed.
            const auto earlier = seen.find(key);
            if (earlier != seen.end() && !last_wins_) {
                // The blanks behind the name count towards the position: {"a":1,"a" :2} is refused
                // at column 11.
                skip_blanks();
                return fault(taken_at(), fmt::format("duplicate field `{}`", key));
            }
            J member;
            if (!colon() || !value(member)) return false;
            if (earlier != seen.end()) {
                // The value is replaced in place, so in the ordered form the member keeps its
                // first position: {"a":1,"b":2,"a":3} yields a = 3, then b = 2.
                member_at(members, key) = std::move(member);
            } else {
                // The name must be copied into `seen` before the next line moves it away.
                seen.insert(key);
                insert_new(members, std::move(key), std::move(member));
            }
        }
    }

    // The name must be present, since the result of find is not tested; `seen` guarantees that at
    // the one call.
    static J& member_at(Object& members, const std::string& key) { return members.find(key)->second; }

    static void insert_new(Object& members, std::string key, J member) {
        if constexpr (std::is_same_v<J, Record>) {
            // The name is known to be new: skip the ordered map's linear search.
            static_cast<typename Object::Container&>(members).emplace_back(std::move(key), std::move(member));
        } else {
            members.emplace(std::move(key), std::move(member));
        }
    }
};

template <class J>
Result<J> parse_as(std::string_view text, ReadOptions options) {
    // Done once for the whole text, so the string reader can copy bytes without checking them.
    // This refusal carries no line or column.
    if (!text::is_valid_utf8(text)) return fail("stream did not contain valid UTF-8");
    // The mark is cut off the view, so columns count from the byte behind it.
    if (options.skip_bom && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Only the ordered form can hold a name twice.
    const bool keep_all = options.keep_duplicates && std::is_same_v<J, Record>;
    return Reader<J>(text, options.duplicates_last_wins, keep_all).run();
}

}  // namespace

std::string located(std::string_view text, std::size_t offset, std::string_view message) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < offset && k < text.size(); ++k) {
        if (text[k] == '\n') {
            ++line;
            line_start = k + 1;
        }
    }
    return fmt::format("{} at line {} column {}", message, line, offset - line_start);
}

Result<Value> parse(std::string_view text, ReadOptions options) { return parse_as<Value>(text, options); }

Result<Record> parse_ordered(std::string_view text, ReadOptions options) { return parse_as<Record>(text, options); }

}  // namespace qn::base::json
