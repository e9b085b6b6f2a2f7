#include "ai/sse.h"

#include "base/text.h"

namespace qn::ai {

namespace {

void collect_event(std::string_view event, std::vector<std::string>& out) {
    std::string text;
    bool any = false;
    while (true) {
        std::size_t end = event.find('\n');
        std::string_view line = event.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with("data:")) {
            std::string_view raw = line.substr(5);
            std::string repaired;
            if (!base::text::is_valid_utf8(raw)) {
                repaired = base::text::to_valid_utf8(raw);
                raw = repaired;
            }
            std::string_view v = base::text::trim_start_unicode(raw);
            if (!text.empty()) text += '\n';
            text += v;
            any = true;
        }
        if (end == std::string_view::npos) break;
        event.remove_prefix(end + 1);
    }
    if (any && !text.empty()) out.push_back(std::move(text));
}

}  // namespace

std::vector<std::string> sse_take_events(std::string& buffer, std::string_view piece) {
    // Only the new bytes (and a CR the last piece ended with) can hold a CR LF
    // pair not yet folded, so the rest is not rewritten on every piece.
    std::size_t from = buffer.size();
    if (from > 0 && buffer.back() == '\r') --from;
    buffer.append(piece);
    std::size_t write = from;
    for (std::size_t read = from; read < buffer.size(); ++read) {
        if (buffer[read] == '\r' && read + 1 < buffer.size() && buffer[read + 1] == '\n') continue;
        buffer[write++] = buffer[read];
    }
    buffer.resize(write);

    std::vector<std::string> out;
    // A blank line can only end where the new bytes begin or later.
    std::size_t start = 0;
    std::size_t search = from > 0 ? from - 1 : 0;
    while (true) {
        std::size_t cut = buffer.find("\n\n", search);
        if (cut == std::string::npos) break;
        collect_event(std::string_view(buffer).substr(start, cut - start), out);
        start = cut + 2;
        search = start;
    }
    if (start > 0) buffer.erase(0, start);
    return out;
}

}  // namespace qn::ai
