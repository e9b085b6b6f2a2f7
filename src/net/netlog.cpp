/*
 * Keeps a short journal of text lines in memory and cleans each one before it is stored.
 * netlog_push stamps a line, and mask_user_name cuts it into tokens at white space, quotes and
 * brackets. clean_token then treats each token as an address, a path or a plain word, and the user
 * name is replaced in what remains of it. The lines sit in one deque behind one mutex, which
 * pushing, reading and clearing all take.
 */
#include "net/netlog.h"

#include <algorithm>
#include <ctime>
#include <deque>
#include <mutex>

#include <fmt/core.h>

#include "base/text.h"
#include "net/proxy.h"

namespace qn::net {
namespace {

constexpr std::string_view kUserMark = "<пользователь>";
constexpr std::string_view kPathMark = "<путь>";

struct Journal {
    std::mutex mutex;
    std::deque<std::string> lines;
};

Journal& journal() {
    static Journal j;
    return j;
}

// The first variable that is set wins. With neither set the name is empty, which turns off name
// masking while paths and queries are still cleaned.
std::string current_user() {
    for (auto name : {"USERNAME", "USER"}) {
        if (auto v = env_value(name)) return std::string(base::text::trim_unicode(*v));
    }
    return {};
}

bool is_delimiter(char32_t c) {
    return base::text::is_white_space(c) || c == U'"' || c == U'\'' || c == U'(' || c == U')' || c == U'«' ||
           c == U'»';
}

// The scalar that ends just before byte `pos`.
char32_t scalar_before(std::string_view text, std::size_t pos) {
    std::size_t start = pos;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. It moves at least one
    // byte, so `pos` must not be 0; mask_name_word tests `at == 0` first.
    do {
        --start;
    } while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
    return base::text::decode_at(text, start).scalar;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool looks_like_path(std::string_view token) {
    if (token.size() >= 3 && ascii_letter(token[0]) && token[1] == ':' && (token[2] == '\\' || token[2] == '/')) {
        return true;
    }
    if (token.starts_with("\\\\")) return true;
    for (auto marker : {"\\Users\\", "/Users/", "/home/", "\\home\\"}) {
        if (token.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

std::string last_path_part(std::string_view token, std::string_view user) {
    std::string_view last;
    std::size_t start = 0;
    while (start <= token.size()) {
        auto end = token.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = token.size();
        // Empty parts are passed over, so a trailing separator does not matter: "/home/ann/" gives
        // "ann". A token of separators alone leaves `last` empty and becomes the path mark.
        if (end > start) last = token.substr(start, end - start);
        start = end + 1;
    }
    return last.empty() ? std::string(kPathMark) : mask_name_word(last, user);
}

std::string clean_address(std::string_view token, std::string_view user) {
    const auto cut = token.find_first_of("?#");
    if (cut == std::string_view::npos) return mask_name_word(token, user);
    std::string_view removed = token.substr(cut + 1);
    std::size_t keep = 0;
    while (keep < removed.size() && std::string_view("),.:;").find(removed[removed.size() - 1 - keep]) != std::string_view::npos) {
        ++keep;
    }
    // Punctuation that closed the sentence around the address stays.
    return mask_name_word(token.substr(0, cut), user) + std::string(removed.substr(removed.size() - keep));
}

std::string clean_token(std::string_view token, std::string_view user) {
    if (token.find("://") != std::string_view::npos) return clean_address(token, user);
    if (looks_like_path(token)) return last_path_part(token, user);
    return mask_name_word(token, user);
}

}  // namespace

std::string mask_name_word(std::string_view text, std::string_view name) {
    // The length is in bytes. An empty name must not get past this line: find would match at
    // `from` each time and the loop would never advance.
    if (name.size() < 2 || text.find(name) == std::string_view::npos) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    std::size_t from = 0;
    while (true) {
        const auto at = text.find(name, from);
        if (at == std::string_view::npos) break;
        const auto after = at + name.size();
        // Only whole words count. With the name "ann", the text "ann/annex ann1" has one match:
        // the second hit is followed by "e" and the third by "1". Rejected hits leave `copied`
        // alone, so they are copied with the text around them.
        const bool left_ok = at == 0 || !base::text::is_letter_or_digit(scalar_before(text, at));
        const bool right_ok = after >= text.size() || !base::text::is_letter_or_digit(base::text::decode_at(text, after).scalar);
        if (left_ok && right_ok) {
            out.append(text.substr(copied, at - copied));
            out.append(kUserMark);
            copied = after;
        }
        from = after;
    }
    out.append(text.substr(copied));
    return out;
}

std::string mask_user_name_as(std::string_view text, std::string_view user) {
    std::string out;
    out.reserve(text.size());
    std::size_t token_start = 0;
    std::size_t pos = 0;
    auto flush = [&](std::size_t end) {
        if (end > token_start) out += clean_token(text.substr(token_start, end - token_start), user);
    };
    while (pos < text.size()) {
        const auto d = base::text::decode_at(text, pos);
        // Delimiters are copied as they stand, so spacing and quotes survive. An invalid byte does
        // not split a token but stays inside it.
        if (d.valid && is_delimiter(d.scalar)) {
            flush(pos);
            out.append(text.substr(pos, d.length));
            token_start = pos + d.length;
        }
        pos += d.length;
    }
    flush(text.size());
    return out;
}

std::string mask_user_name(std::string_view text) { return mask_user_name_as(text, current_user()); }

std::string local_clock_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const long offset = local.tm_gmtoff;
    // The sign is taken off first, as division would leave it on both numbers: -12600 seconds
    // gives 3 and 30, written "-03:30".
    const long magnitude = offset < 0 ? -offset : offset;
    return fmt::format("{:02}:{:02}:{:02} {}{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec,
                       offset < 0 ? '-' : '+', magnitude / 3600, (magnitude % 3600) / 60);
}

void netlog_push(std::string line) {
    try {
        auto& j = journal();
        std::lock_guard lock(j.mutex);
        // The clock is read under the lock, so lines are stored in the order of their readings.
        j.lines.push_back(local_clock_text() + " " + mask_user_name(line));
        while (j.lines.size() > kNetlogCapacity) j.lines.pop_front();
    } catch (...) {
        // A line that cannot be stored is dropped: the journal never fails its caller.
    }
}

std::vector<std::string> netlog_tail(std::size_t count) {
    auto& j = journal();
    std::lock_guard lock(j.mutex);
    const std::size_t n = std::min(count, j.lines.size());
    return {j.lines.end() - static_cast<std::ptrdiff_t>(n), j.lines.end()};
}

void netlog_clear() {
    auto& j = journal();
    std::lock_guard lock(j.mutex);
    j.lines.clear();
}

}  // namespace qn::net
