/*
 * Rewrites report text in one pass from left to right that hides local paths and shortens web
 * addresses, then masks the login name in the result. At each position a step either recognises
 * the start of an address or path and jumps to its end, or copies one character. Several patterns
 * overlap, so the order of the checks decides what survives. Positions and lengths count bytes of
 * UTF-8.
 */
#include "support/scrub.h"

#include <array>
#include <cstdlib>

#include "base/text.h"

namespace qn::support {

namespace {

namespace text = base::text;

// The origin the interface itself is served from; its addresses stay readable.
constexpr std::array<std::string_view, 1> own_origins = {"qn://localhost/"};
constexpr std::array<std::string_view, 2> asset_prefixes = {"asset.localhost/", "asset://localhost/"};
constexpr std::string_view asset_host = "asset.localhost";

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of the white-space character at `pos`, 0 when there is none.
std::size_t white_space_at(std::string_view s, std::size_t pos) {
    const unsigned char c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0d)) ? 1 : 0;
    const auto decoded = text::decode_at(s, pos);
    return decoded.valid && text::is_white_space(decoded.scalar) ? decoded.length : 0;
}

bool white_space_before(std::string_view s, std::size_t pos) {
    if (pos == 0) return false;
    // Steps back over at most three continuation bytes to the lead byte; the character found there
    // must end exactly at `pos`. For a no-break space (C2 A0) at bytes 3 and 4 and `pos` 5,
    // `start` goes from 4 to 3 and the length 2 equals 5 - 3.
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
    return white_space_at(s, start) == pos - start;
}

// The first white space, quote, apostrophe or (for an address) closing
// parenthesis at or after `pos`.
std::size_t stretch_end(std::string_view s, std::size_t pos, bool address) {
    // Going byte by byte is enough: quotes and the parenthesis are ASCII, and such bytes do not
    // occur inside a longer UTF-8 character.
    while (pos < s.size()) {
        const char c = s[pos];
        if (c == '"' || c == '\'' || (address && c == ')') || white_space_at(s, pos) > 0) return pos;
        ++pos;
    }
    return pos;
}

std::size_t next_white_space(std::string_view s, std::size_t pos, std::string_view also = {}) {
    while (pos < s.size() && white_space_at(s, pos) == 0 && also.find(s[pos]) == std::string_view::npos) ++pos;
    return pos;
}

// "/v" + digits + "/" at `pos`.
bool service_path_at(std::string_view s, std::size_t pos) {
    if (pos + 1 >= s.size() || s[pos + 1] != 'v') return false;
    std::size_t at = pos + 2;
    while (at < s.size() && text::is_ascii_digit(s[at])) ++at;
    // At least one digit and a closing slash are needed: "/v1/x" passes, "/v/x" and "/v1" do not.
    return at > pos + 2 && at < s.size() && s[at] == '/';
}

bool slash_path_at(std::string_view s, std::size_t pos) {
    // The caller has already matched the slash at `pos`. A second slash must come before the next
    // white space, so "/home/ann" is a path while the "/or" of "and/or" is not.
    if (pos + 1 >= s.size() || !is_ascii_letter(s[pos + 1])) return false;
    const std::size_t end = next_white_space(s, pos + 1);
    return s.substr(pos + 1, end - pos - 1).find('/') != std::string_view::npos;
}

bool drive_path_at(std::string_view s, std::size_t pos) {
    if (!is_ascii_letter(s[pos])) return false;
    if (pos > 0 && (is_ascii_letter(s[pos - 1]) || text::is_ascii_digit(s[pos - 1]))) return false;
    return pos + 2 < s.size() && s[pos + 1] == ':' && (s[pos + 2] == '\\' || s[pos + 2] == '/');
}

bool network_path_at(std::string_view s, std::size_t pos) {
    return pos + 2 < s.size() && s[pos] == '\\' && s[pos + 1] == '\\' && white_space_at(s, pos + 2) == 0;
}

template <std::size_t N>
bool starts_with_any(std::string_view rest, const std::array<std::string_view, N>& prefixes) {
    for (auto prefix : prefixes) {
        if (rest.starts_with(prefix)) return true;
    }
    return false;
}

// One step of the walk at `i`: what it writes and where it goes on.
std::size_t scrub_step(std::string_view s, std::size_t i, std::string& out) {
    const std::string_view rest = s.substr(i);
    if (starts_with_any(rest, own_origins)) {
        const std::size_t end = stretch_end(s, i, true);
        out.append(s.substr(i, end - i));
        return end;
    }
    const std::size_t scheme = rest.starts_with("http://") ? 7 : rest.starts_with("https://") ? 8 : 0;
    // Stands before the general web case, which would keep everything up to the query and so show
    // the path inside an asset address.
    if (starts_with_any(rest, asset_prefixes) || (scheme > 0 && rest.substr(scheme).starts_with(asset_host))) {
        out.append(kPathMarker);
        return stretch_end(s, i, true);
    }
    if (scheme > 0) {
        const std::size_t end = stretch_end(s, i, true);
        const std::string_view address = s.substr(i, end - i);
        out.append(address.substr(0, address.find_first_of("?#")));
        return end;
    }
    const char c = s[i];
    // Tested before the local paths, since "/v1/support/inbox" would match slash_path_at too.
    // "/v1/x?a=1 next" becomes "/v1/x next": the part from "?" or "#" up to the white space is
    // dropped.
    if (c == '/' && (i == 0 || white_space_before(s, i)) && service_path_at(s, i)) {
        const std::size_t cut = next_white_space(s, i, "#?");
        out.append(s.substr(i, cut - i));
        return next_white_space(s, cut);
    }
    if ((c == '/' && slash_path_at(s, i)) || drive_path_at(s, i) || network_path_at(s, i)) {
        out.append(kPathMarker);
        // A closing parenthesis does not end a local path, so "/home/a(1)/b" is replaced as a
        // whole.
        return stretch_end(s, i, false);
    }
    const std::size_t length = static_cast<unsigned char>(c) < 0x80 ? 1 : text::decode_at(s, i).length;
    out.append(s.substr(i, length));
    return i + length;
}

void replace_all(std::string_view haystack, std::string_view needle, std::string_view source, std::string& out) {
    // Matches are found in `haystack` but the text is copied from `source`, so both must have the
    // same byte offsets; this keeps the original letter case around a match. The needle must not
    // be empty, or `from` would never advance.
    std::size_t from = 0;
    while (true) {
        const std::size_t at = haystack.find(needle, from);
        if (at == std::string_view::npos) break;
        out.append(source.substr(from, at - from));
        out.append(kUserMarker);
        from = at + needle.size();
    }
    out.append(source.substr(from));
}

// The lower-case form when it keeps the length of every character.
std::optional<std::string> same_length_lowercase(std::string_view s) {
    std::string lower = text::lowercase(s);
    if (lower.size() != s.size()) return std::nullopt;
    // Equal total size is not enough: one character could shrink while another grows, and the
    // offsets between them would no longer agree with the source.
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t a = text::decode_at(s, i).length;
        if (text::decode_at(lower, i).length != a) return std::nullopt;
        i += a;
    }
    return lower;
}

}  // namespace

std::string scrub_paths(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Each step must return a position beyond `i`, or this loop would not end.
    for (std::size_t i = 0; i < s.size();) i = scrub_step(s, i, out);
    return out;
}

std::string scrub_name(std::string_view s, std::optional<std::string_view> user) {
    if (!user) return std::string(s);
    const std::string_view name = text::trim_unicode(*user);
    // Counts characters, not bytes: a Cyrillic name of two letters takes four bytes and is still
    // too short to be masked.
    if (text::scalar_count(name) <= 2) return std::string(s);
    std::string out;
    out.reserve(s.size());
    if (auto lower = same_length_lowercase(s)) {
        replace_all(*lower, text::lowercase(name), s, out);
    } else {
        // When lower-casing would shift the offsets, only the name in its exact letter case is
        // found.
        replace_all(s, name, s, out);
    }
    return out;
}

std::optional<std::string> report_user_name() {
    if (const char* username = std::getenv("USERNAME"); username != nullptr && text::is_valid_utf8(username)) {
        return std::string(username);
    }
    if (const char* user = std::getenv("USER"); user != nullptr && text::is_valid_utf8(user)) return std::string(user);
    return std::nullopt;
}

std::string scrub_user_name(std::string_view s) {
    // Paths go first. For a user called "home", masking the name first would turn "/home/x" into a
    // slash followed by "<", which slash_path_at no longer recognises.
    const std::string paths = scrub_paths(s);
    const auto user = report_user_name();
    return scrub_name(paths, user ? std::optional<std::string_view>(*user) : std::nullopt);
}

}  // namespace qn::support
