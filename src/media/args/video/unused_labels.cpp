/*
 * Scans the finished graph for labels that occur once, meaning that nothing reads them, and ends
 * each in a sink. It has to run after all other statements are in place, or a label read later
 * would be closed too early.
 */
#include "media/args/video/unused_labels.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>
#include <vector>

namespace qn::media {

namespace {

// An open-addressing count of labels: a graph of thousands of clips holds
// hundreds of thousands of them, and a node per label would cost more than
// the rest of the scan.
class LabelCounts {
public:
    // The size is a power of two so that a mask can replace the modulo: 100 expected labels give
    // 256 slots.
    explicit LabelCounts(std::size_t expected) : slots_(std::bit_ceil(std::max<std::size_t>(expected * 2, 16))) {}

    void add(std::string_view label) {
        // At most half the slots are used, so a search always reaches an empty one and ends.
        if (2 * (used_ + 1) > slots_.size()) grow();
        Slot& slot = find(label);
        if (slot.count++ == 0) {
            // The views point into the graph's strings, which must not move while the counts are
            // in use.
            slot.label = label;
            ++used_;
            order_.push_back(label);
        }
    }
    std::size_t count(std::string_view label) { return find(label).count; }
    const std::vector<std::string_view>& order() const { return order_; }

private:
    struct Slot {
        std::string_view label;
        std::size_t count = 0;
    };
    Slot& find(std::string_view label) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(label) & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.count == 0 || slot.label == label) return slot;
        }
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& s : old) {
            // Slots depend on the table size, so every label is placed anew.
            if (s.count > 0) find(s.label) = s;
        }
    }
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::vector<std::string_view> order_;
};

}  // namespace

void end_unused_labels(ExportBuild& b) {
    LabelCounts seen(b.graph.size() * 3);
    for (const auto& statement : b.graph) {
        const std::string_view s = statement;
        for (auto open = s.find('['); open != std::string_view::npos; open = s.find('[', open + 1)) {
            const auto close = s.find(']', open + 1);
            if (close == std::string_view::npos) break;
            const std::string_view label = s.substr(open + 1, close - open - 1);
            // Names with a colon, such as 0:v, are input streams, not labels.
            if (label.empty() || label.find(':') != std::string_view::npos) continue;
            seen.add(label);
        }
    }
    // Strips the surrounding brackets, which the audio label has to carry.
    const std::string_view audio = std::string_view(b.audio_out).substr(1, b.audio_out.size() - 2);
    std::vector<std::string> sinks;
    for (const auto label : seen.order()) {
        if (seen.count(label) == 1 && label != b.current && label != audio) {
            sinks.push_back("[" + std::string(label) + "]nullsink");
        }
    }
    // Added after the loop, because growing the graph could invalidate the views.
    for (auto& s : sinks) b.graph.push_back(std::move(s));
}

}  // namespace qn::media
