#pragma once
// The grey matte of a clip or an adjustment layer: its single matte file, or
// its matte segment files cut in time and joined.
#include <cstdint>
#include <string>
#include <vector>

#include "media/args/export_build.h"
#include "media/records/clip_parts.h"

namespace qn::media {

// Appends the statements that make `label` from the owner's matte. Segments
// with a blank path registered no file and are skipped, so every other
// segment pairs with its own file. The matte covers the frame; `room` adds a
// margin of that many pixels round it where it is zero, so it matches a
// layer that carries room.
void matte_statements(const ExportBuild& b, const std::vector<MatteSeg>& segs, const MatteRecord& record,
                      const std::vector<std::size_t>& files, const std::string& label, std::vector<std::string>& out,
                      std::uint32_t room = 0);

}  // namespace qn::media
