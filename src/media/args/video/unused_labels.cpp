#include "media/args/video/unused_labels.h"

#include <string_view>
#include <unordered_map>
#include <vector>

namespace qn::media {

void end_unused_labels(ExportBuild& b) {
    std::unordered_map<std::string_view, std::size_t> seen;
    std::vector<std::string_view> order;
    seen.reserve(b.graph.size() * 4);
    order.reserve(b.graph.size() * 2);
    for (const auto& statement : b.graph) {
        const std::string_view s = statement;
        for (auto open = s.find('['); open != std::string_view::npos; open = s.find('[', open + 1)) {
            const auto close = s.find(']', open + 1);
            if (close == std::string_view::npos) break;
            const std::string_view label = s.substr(open + 1, close - open - 1);
            if (label.empty() || label.find(':') != std::string_view::npos) continue;
            if (seen[label]++ == 0) order.push_back(label);
        }
    }
    const std::string_view audio = std::string_view(b.audio_out).substr(1, b.audio_out.size() - 2);
    std::vector<std::string> sinks;
    for (const auto label : order) {
        if (seen[label] == 1 && label != b.current && label != audio) {
            sinks.push_back("[" + std::string(label) + "]nullsink");
        }
    }
    for (auto& s : sinks) b.graph.push_back(std::move(s));
}

}  // namespace qn::media
