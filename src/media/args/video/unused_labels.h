#pragma once
// Ends every stream label of the graph that no statement consumes with a
// null sink: ffmpeg refuses a whole graph over one unconnected output, while
// a layer whose place is never reached is meant to be left out.
#include "media/args/export_build.h"

namespace qn::media {

// Labels are unique, so one that occurs once was made and never used (input
// references "[n:v]" and the picture and sound the output maps are kept).
void end_unused_labels(ExportBuild& b);

}  // namespace qn::media
