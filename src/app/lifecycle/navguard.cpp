/*
 * Decides whether a web view may open an address and reports the refusals. The guard splits the
 * URL as plain text, without decoding or normalising it, compares scheme and host exactly, and on
 * a mismatch sends one line to a replaceable sink.
 */
#include "app/lifecycle/navguard.h"

#include <cstdio>
#include <mutex>

namespace qn::app {

namespace {

// Held while the sink runs as well as while it is replaced. It is not recursive, so a sink must
// neither set another sink nor cause a refusal on the same thread.
std::mutex sink_mutex;
std::function<void(const std::string&)> refusal_sink = [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
};

struct UrlParts {
    std::string_view scheme;
    std::string_view host;
    bool has_authority = false;
};

bool scheme_char(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return first ? alpha : alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Scheme and host of an absolute URL; the scheme is empty when the text has
// none, so that it is refused.
UrlParts split_url(std::string_view url) {
    UrlParts parts;
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return parts;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!scheme_char(url[i], i == 0)) return parts;
    }
    parts.scheme = url.substr(0, colon);
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return parts;
    rest.remove_prefix(2);
    parts.has_authority = true;
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
        // Keeps the brackets: [::1]:80 gives [::1]. Without a closing bracket find returns npos,
        // npos + 1 wraps to 0 and the host is empty.
        parts.host = authority.substr(0, authority.find(']') + 1);
    } else {
        parts.host = authority.substr(0, authority.find(':'));
    }
    return parts;
}

void refuse(std::string_view scheme) {
    std::string line = "окно: переход главного окна отклонён (схема " + std::string(scheme) + ")";
    std::lock_guard lock(sink_mutex);
    if (refusal_sink) refusal_sink(line);
}

}  // namespace

bool navigation_guard(std::string_view label, std::string_view url) {
    if (label != "main") return true;
    if (url == "about:blank") return true;
    UrlParts parts = split_url(url);
    if (parts.scheme == "qn" && parts.has_authority && parts.host == "localhost") return true;
    refuse(parts.scheme);
    return false;
}

void set_navigation_refusal_sink(std::function<void(const std::string& line)> sink) {
    std::lock_guard lock(sink_mutex);
    refusal_sink = std::move(sink);
}

}  // namespace qn::app
