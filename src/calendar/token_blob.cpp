/*
 * Writes and reads the stored token text and works out the expiry it holds. Reading parses the
 * text strictly for the values, then scans the same text for the places where its members end, so
 * that a wrong or missing member can be reported with a position. The scan does no checking of its
 * own and relies on the parser having accepted the text first. The two expiry helpers share no
 * state: one picks the lifetime from a service answer, the other turns it into a point in time.
 */
#include "calendar/token_blob.h"

#include <exception>
#include <limits>
#include <map>
#include <optional>

#include "base/json.h"

namespace qn::calendar {
namespace json = base::json;
namespace {

constexpr const char* kMembers[] = {"access_token", "refresh_token", "expires_at"};

std::size_t skip_blanks(std::string_view t, std::size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\t' || t[i] == '\r')) ++i;
    return i;
}

// `i` at the opening quote; the offset past the closing one.
std::size_t skip_string(std::string_view t, std::size_t i) {
    // A backslash takes the next character with it, so an escaped quote does not end the string:
    // for "a\"b" at offset 0 the result is 6.
    for (++i; i < t.size(); ++i) {
        if (t[i] == '\\') {
            ++i;
        } else if (t[i] == '"') {
            return i + 1;
        }
    }
    return t.size();
}

// Gives the offset just past the value that starts at `i`. A plain value ends before a comma,
// blank or closing bracket; an object or array ends past the bracket that brings the depth back to
// 0, so `[1,{}],` from 0 gives 6.
std::size_t skip_value(std::string_view t, std::size_t i) {
    if (i < t.size() && t[i] == '"') return skip_string(t, i);
    int depth = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"') {
            // One less, because the loop's own step then lands past the closing quote. Brackets
            // and commas inside strings are thus not counted.
            i = skip_string(t, i) - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // At depth 0 this bracket closes the enclosing object or array, so it is left for the
            // caller.
            if (depth == 0) return i;
            if (--depth == 0) return i + 1;
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\n' || c == '\t' || c == '\r')) {
            return i;
        }
    }
    return i;
}

// Where the top-level members of an object text (already accepted by the
// strict reader) end, so that a fault of one names its place.
struct Layout {
    std::map<std::string, std::size_t> value_end;
    std::size_t object_end = 0;
};

// For `{"a":1}` the value of "a" ends at 6 and the object at 7. The first step past the blanks
// assumes an opening brace, so the caller must have checked that the text is an object.
Layout layout(std::string_view t) {
    Layout out;
    std::size_t i = skip_blanks(t, 0) + 1;
    while (i < t.size()) {
        i = skip_blanks(t, i);
        if (i >= t.size() || t[i] == '}') break;
        if (t[i] == ',') {
            ++i;
            continue;
        }
        const std::size_t key_end = skip_string(t, i);
        auto key = json::parse(t.substr(i, key_end - i));
        i = skip_blanks(t, key_end) + 1;  // past ':'
        i = skip_blanks(t, i);
        const std::size_t end = skip_value(t, i);
        if (key && key->is_string()) out.value_end[key->get<std::string>()] = end;
        i = end;
    }
    out.object_end = std::min(i + 1, t.size());
    return out;
}

}  // namespace

base::Result<std::string> write_token_blob(const TokenBlob& blob) {
    // Exceptions thrown while the record is built or written become ordinary errors, so callers
    // need only check the result.
    try {
        json::Record record = json::Record::object();
        record["access_token"] = blob.access_token;
        record["refresh_token"] = blob.refresh_token;
        record["expires_at"] = blob.expires_at;
        return json::write(record);
    } catch (const std::exception& e) {
        return base::fail(e.what());
    }
}

base::Result<TokenBlob> read_token_blob(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    if (!parsed->is_object()) {
        // The fault is placed after the last character that is not blank: for `[1]` with trailing
        // blanks that is offset 3.
        auto end = text.find_last_not_of(" \n\t\r");
        return base::fail(json::located(text, end == std::string_view::npos ? 0 : end + 1,
                                        json::invalid_type(*parsed, "struct TokenBlob").message));
    }
    const Layout places = layout(text);
    TokenBlob blob;
    // Wrong kinds first, in the order of the text, as a reader walking it meets them.
    std::optional<std::pair<std::size_t, std::string>> first_fault;
    // Keeps the fault that lies earliest in the text, whatever the order of kMembers: if
    // "expires_at" comes first and both it and "access_token" are wrong, "expires_at" is reported
    // although it is checked last.
    auto note = [&](const char* key, const base::Error& error) {
        const std::size_t at = places.value_end.contains(key) ? places.value_end.at(key) : places.object_end;
        if (!first_fault || at < first_fault->first) first_fault = std::pair{at, error.message};
    };
    for (const char* key : kMembers) {
        auto it = parsed->find(key);
        // An absent member is passed over for now, so a wrong type elsewhere is reported before
        // it.
        if (it == parsed->end()) continue;
        if (std::string_view(key) == "expires_at") {
            if (auto v = json::as_i64(*it)) blob.expires_at = *v; else note(key, v.error());
        } else if (auto s = json::as_string(*it)) {
            (std::string_view(key) == "access_token" ? blob.access_token : blob.refresh_token) = std::move(*s);
        } else {
            note(key, s.error());
        }
    }
    if (first_fault) return base::fail(json::located(text, first_fault->first, first_fault->second));
    // Of several absent members the first in kMembers is named, placed at the object's end.
    for (const char* key : kMembers) {
        if (!parsed->contains(key)) {
            return base::fail(json::located(text, places.object_end, json::missing_field(key).message));
        }
    }
    return blob;
}

// The 60 seconds make a token count as expired a minute before its stated end. A lifetime of 30 at
// now 1000 gives 970, which is already past.
std::int64_t expires_at_from(std::int64_t now, std::int64_t expires_in) {
    __extension__ using Wide = __int128;  // wide enough for the sum of two 64-bit values
    const Wide sum = static_cast<Wide>(now) + expires_in - 60;
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    if (sum < lo) return lo;
    if (sum > hi) return hi;
    return static_cast<std::int64_t>(sum);
}

std::int64_t expires_in_of(const json::Record& answer) {
    constexpr std::int64_t kDefault = 3600;
    if (!answer.is_object()) return kDefault;
    auto it = answer.find("expires_in");
    if (it == answer.end()) return kDefault;
    // Tested before the signed case, so that a value above the signed maximum, such as 2^63, gives
    // the default and is not converted.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(v)
                                                                                         : kDefault;
    }
    // Negative lifetimes pass unchanged and lead to an expiry in the past. A fraction or a string
    // such as "3600" falls through to the default.
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return kDefault;
}

}  // namespace qn::calendar
