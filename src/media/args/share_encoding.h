#pragma once
// The one block of H.264/AAC output options for copies meant to play
// anywhere and seek easily: MP4 conversions, share copies and proxies
// without alpha.
#include <string>
#include <vector>

namespace qn::media {

// Appends the 18 texts "-c:v" "libx264" "-preset" "veryfast" "-crf" "28" "-g"
// "12" "-sc_threshold" "0" "-pix_fmt" "yuv420p" "-movflags" "+faststart"
// "-c:a" "aac" "-b:a" "128k".
void share_h264_args(std::vector<std::string>& args);

// Appends "-bf" "0", for the copies the viewer plays in its page element (view
// and editing proxies, reversed stretches). With B-frames the MP4 starts with an
// edit list that delays presentation by their reorder depth, and the web view's
// player shows each frame that much early: a paused viewer one frame before a
// cut showed the picture after it.
void no_reordered_frames(std::vector<std::string>& args);

}  // namespace qn::media
