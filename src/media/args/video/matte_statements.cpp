/*
 * Produces a grey matte picture under a given label, either from one file scaled to the frame or
 * from several files cut in time and joined. Inputs are addressed by offset from the first extra
 * input.
 */
#include "media/args/video/matte_statements.h"

#include "base/text.h"
#include "media/args/graph_fragments.h"

namespace qn::media {

void matte_statements(const ExportBuild& b, const std::vector<MatteSeg>& segs, const MatteRecord& record,
                      const std::vector<std::size_t>& files, const std::string& label, std::vector<std::string>& out,
                      std::uint32_t room) {
    // Padded while still RGBA: a pad of the grey picture would fill with
    // limited-range black (16), not zero.
    const std::string margin = transparent_margin(room);
    // Without a recorded file nothing is written, so the label does not exist.
    if (files.size() < 2) {
        if (!record.file) return;
        out.push_back("[" + std::to_string(b.first_extra() + *record.file) + ":v]scale=" + std::to_string(b.w) + ":" +
                      std::to_string(b.h) + ",format=rgba," + margin + "alphaextract,format=gray[" + label + "]");
        return;
    }
    std::vector<MatteSegment> segments;
    segments.reserve(files.size());
    for (const auto& seg : segs) {
        if (segments.size() == files.size()) break;
        if (base::text::trim_unicode(seg.path).empty()) continue;
        // The number of segments kept so far picks the file: A, blank, C with files 4 and 7 pairs
        // A with 4 and C with 7.
        segments.push_back({seg.from, seg.to, static_cast<std::uint32_t>(b.first_extra() + files[segments.size()])});
    }
    trim_segment_chains(out, segments, b.fps, b.w, b.h, label, margin);
}

}  // namespace qn::media
