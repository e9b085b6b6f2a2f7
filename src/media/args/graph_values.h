#pragma once
// Where values of an export's records become text of the encoder's command
// line: image labels as names the graph parser reads as one plain label
// (never the record's own text when it is anything else), and file paths as
// paths the encoder opens as local files, never as a protocol.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qn::media {

// Record label → the label used in the graph, for one owner's images.
using LabelNames = std::vector<std::pair<std::string, std::string>>;

// `wanted` where it is a plain name (a Latin letter, then letters, digits or
// "_", at most 64) that none of the graph's own labels can take; otherwise
// "fximg{k}", `k` being the image's extra input index.
std::string image_graph_label(std::string_view wanted, std::size_t k);

// `effect` with every "[label]" of a renamed image pointing at its new name.
std::string with_graph_labels(std::string effect, const LabelNames& names);

// The path as the encoder's or the prober's input or output argument: a
// path they would take for a protocol ("name:…", "subfile,…") or for "-" or
// an option ("-…") gets "file:" before it. Every argument list that names a
// file goes through here.
std::string encoder_path(std::string_view path);

}  // namespace qn::media
