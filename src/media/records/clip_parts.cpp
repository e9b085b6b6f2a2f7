/*
 * Binds each small record to the shared record reader. A function here only picks two things: the
 * kind, which says whether a list or an optional record is expected, and the road, interface for
 * read_* and render for parse_*. The keys and which of them are required come from the field
 * tables in the records, so a new field is added there and not here.
 */
#include "media/records/clip_parts.h"

#include "media/records/record_reader.h"

namespace qn::media {

namespace json = base::json;

// ListOf is not wrapped in Optional, which is why null is an error here and not an empty list.
base::Result<std::vector<FxImage>> read_fx_images(const json::Value& value) {
    return read_as<kind::ListOf<FxImage>, Road::interface>(value);
}
base::Result<std::vector<FxSeg>> read_fx_segs(const json::Value& value) {
    return read_as<kind::ListOf<FxSeg>, Road::interface>(value);
}
base::Result<std::vector<MatteSeg>> read_matte_segs(const json::Value& value) {
    return read_as<kind::ListOf<MatteSeg>, Road::interface>(value);
}
// Taken by value: a caller that is done with its JSON should move it in, or the whole tree is
// copied first.
base::Result<std::vector<FxImage>> parse_fx_images(json::Value value) {
    return read_as<kind::ListOf<FxImage>, Road::render>(value);
}
base::Result<std::vector<FxSeg>> parse_fx_segs(json::Value value) {
    return read_as<kind::ListOf<FxSeg>, Road::render>(value);
}
base::Result<std::vector<MatteSeg>> parse_matte_segs(json::Value value) {
    return read_as<kind::ListOf<MatteSeg>, Road::render>(value);
}

// The result has two layers: the outer one fails on a bad value, the inner one is empty for null.
// Callers must check both.
base::Result<std::optional<TrkMat>> read_trk_mat(const json::Value& value) {
    return read_as<kind::Optional<kind::Record<TrkMat>>, Road::interface>(value);
}
base::Result<std::optional<GenSpec>> read_gen_spec(const json::Value& value) {
    return read_as<kind::Optional<kind::Record<GenSpec>>, Road::interface>(value);
}
base::Result<std::optional<SeqSpec>> read_seq_spec(const json::Value& value) {
    return read_as<kind::Optional<kind::Record<SeqSpec>>, Road::interface>(value);
}
// KeyTracks marks no field as required, unlike the other optional records here.
base::Result<std::optional<KeyTracks>> read_key_tracks(const json::Value& value) {
    return read_as<kind::Optional<kind::Record<KeyTracks>>, Road::interface>(value);
}
base::Result<std::optional<LoudStats>> read_loud_stats(const json::Value& value) {
    return read_as<kind::Optional<kind::Record<LoudStats>>, Road::interface>(value);
}
// Uses the same kind as read_trk_mat; the two must change together or the page and the stored
// montage would accept different values.
base::Result<std::optional<TrkMat>> parse_trk_mat(json::Value value) {
    return read_as<kind::Optional<kind::Record<TrkMat>>, Road::render>(value);
}
base::Result<std::optional<GenSpec>> parse_gen_spec(json::Value value) {
    return read_as<kind::Optional<kind::Record<GenSpec>>, Road::render>(value);
}
base::Result<std::optional<SeqSpec>> parse_seq_spec(json::Value value) {
    return read_as<kind::Optional<kind::Record<SeqSpec>>, Road::render>(value);
}
base::Result<std::optional<KeyTracks>> parse_key_tracks(json::Value value) {
    return read_as<kind::Optional<kind::Record<KeyTracks>>, Road::render>(value);
}
base::Result<std::optional<LoudStats>> parse_loud_stats(json::Value value) {
    return read_as<kind::Optional<kind::Record<LoudStats>>, Road::render>(value);
}

}  // namespace qn::media
