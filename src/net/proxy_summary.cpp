/*
 * Builds one readable line from the configured proxy values, with user information and queries
 * taken out. collect_entries gathers the raw values, desktop first and then the environment.
 * value_text splits each into pieces and passes them to mask_proxy_entry, which either cleans a
 * piece or refuses it. proxy_summary then joins entries whose cleaned values agree under one
 * combined label.
 */
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "net/proxy.h"

namespace qn::net {
namespace {

constexpr std::string_view kHidden = "<скрыто>";
constexpr std::string_view kUnreadable = "задан, но прочитать его не удалось";

// The separator is only a view, so it must refer to text that outlives the entry; collect_entries
// passes literals.
struct SummaryLine {
    std::string label;
    std::string_view separator;
    std::string value;
};

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool refused_characters(std::string_view piece) {
    for (std::size_t pos = 0; pos < piece.size();) {
        auto d = base::text::decode_at(piece, pos);
        if (!d.valid || is_control(d.scalar) || base::text::is_white_space(d.scalar)) return true;
        pos += d.length;
    }
    return false;
}

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool host_ok(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        // The colon lets IPv6 addresses through, and the asterisk lets through patterns such as
        // "*.local".
        if (!ascii_alpha(c) && !ascii_digit(c) && c != '*' && c != '-' && c != '.' && c != ':' && c != '_') return false;
    }
    return true;
}

bool port_ok(std::string_view port) {
    // Only the form is checked, not the numeric range. An empty port passes, which also covers an
    // authority that has none.
    if (port.size() > 5) return false;
    for (char c : port) {
        if (!ascii_digit(c)) return false;
    }
    return true;
}

// Host and port of an authority without user information.
bool authority_ok(std::string_view authority) {
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
        }
    } else {
        auto first = authority.find(':');
        // Exactly one colon separates host and port. With two or more the text is taken as an IPv6
        // address without brackets, so "::1" is all host, while "[::1]:3128" is split above into
        // "::1" and "3128".
        if (first != std::string_view::npos && authority.find(':', first + 1) == std::string_view::npos) {
            host = authority.substr(0, first);
            port = authority.substr(first + 1);
        }
    }
    return host_ok(host) && port_ok(port);
}

// The order matters to the result: when entries are merged, the earlier one's label comes first.
std::vector<SummaryLine> collect_entries() {
    std::vector<SummaryLine> entries;
    if (auto desktop = read_system_proxy()) {
        if (!desktop->server.empty()) entries.push_back({"система", ": ", desktop->server});
        if (!desktop->autoconfig_url.empty()) entries.push_back({"автонастройка", ": ", desktop->autoconfig_url});
    }
    static constexpr std::array<std::string_view, 8> names = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
                                                              "ALL_PROXY",   "all_proxy",   "NO_PROXY",   "no_proxy"};
    for (auto name : names) {
        if (auto v = env_value(name)) entries.push_back({std::string(name), "=", *v});
    }
    return entries;
}

// nullopt: the value is empty after trimming and the entry is left out.
std::optional<std::string> value_text(std::string_view raw) {
    auto value = base::text::trim_unicode(raw);
    if (value.empty()) return std::nullopt;
    // The comma is kept as joiner only when it is the sole separator: "a, b" becomes "a,b", while
    // "a;b,c" becomes "a;b;c".
    const bool commas = value.find(',') != std::string_view::npos && value.find(';') == std::string_view::npos;
    const std::string_view joiner = commas ? "," : ";";
    std::string out;
    bool first = true;
    std::size_t start = 0;
    while (start <= value.size()) {
        auto end = value.find_first_of(",;", start);
        if (end == std::string_view::npos) end = value.size();
        auto piece = base::text::trim_unicode(value.substr(start, end - start));
        start = end + 1;
        if (piece.empty()) continue;
        auto cleaned = mask_proxy_entry(piece);
        // One refused piece makes the whole value unreadable, so none of its other pieces are
        // shown either.
        if (!cleaned) return std::string(kUnreadable);
        if (!first) out += joiner;
        out += *cleaned;
        first = false;
    }
    return out;
}

}  // namespace

std::optional<std::string> mask_proxy_entry(std::string_view piece) {
    if (refused_characters(piece)) return std::nullopt;
    std::string out;
    std::string_view rest = piece;
    // Takes off a scheme prefix as in "http=host:1". The letters test keeps an "=" inside a query
    // from being read as one: in "host?k=v" the text before it contains "?".
    if (auto eq = rest.find('='); eq != std::string_view::npos && eq > 0) {
        bool letters = true;
        for (char c : rest.substr(0, eq)) letters = letters && ascii_alpha(c);
        if (letters) {
            out.append(rest.substr(0, eq + 1));
            rest.remove_prefix(eq + 1);
        }
    }
    if (auto sep = rest.find("://"); sep != std::string_view::npos) {
        auto scheme = rest.substr(0, sep);
        if (scheme.empty()) return std::nullopt;
        for (char c : scheme) {
            if (!ascii_alpha(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        }
        out.append(rest.substr(0, sep + 3));
        rest.remove_prefix(sep + 3);
    }
    // The authority ends at the first of these characters, so an "@" or ":" further along in the
    // path is not mistaken for part of it.
    auto auth_end = rest.find_first_of("/?#");
    if (auth_end == std::string_view::npos) auth_end = rest.size();
    std::string_view authority = rest.substr(0, auth_end);
    std::string_view path = rest.substr(auth_end);
    // The last "@" is the boundary, so a password that itself contains "@" is hidden whole:
    // "u:p@x@h:1" leaves only "h:1" after the mark.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        out.append(kHidden);
        out.push_back('@');
        authority.remove_prefix(at + 1);
    }
    if (authority.empty() || !authority_ok(authority)) return std::nullopt;
    out.append(authority);
    out.append(path.substr(0, path.find_first_of("?#")));
    return out;
}

std::string proxy_summary() {
    std::vector<std::string> lines;
    for (const auto& entry : collect_entries()) {
        auto text = value_text(entry.value);
        if (!text) continue;
        const std::string tail = std::string(entry.separator) + *text;
        bool merged = false;
        for (auto& line : lines) {
            // The comparison uses cleaned text, so values that differ only in their user
            // information also merge. With HTTPS_PROXY and https_proxy both "a:1", the tail "=a:1"
            // is cut from the first line and put back after the new label, giving
            // "HTTPS_PROXY/https_proxy=a:1".
            if (line.size() >= tail.size() && line.ends_with(tail)) {
                line.resize(line.size() - tail.size());
                line += "/" + entry.label + tail;
                merged = true;
                break;
            }
        }
        if (!merged) lines.push_back(entry.label + tail);
    }
    if (lines.empty()) return "нет";
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "; ";
        out += lines[i];
    }
    return out;
}

}  // namespace qn::net
