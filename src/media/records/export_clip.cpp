/*
 * Reads export clips, singly or as a list, through the table-driven record reader. The read_
 * functions and both from_json calls leave the caller's JSON intact and copy its texts, while the
 * parse_ functions own their value and move texts out.
 */
#include "media/records/export_clip.h"

#include "media/records/record_reader.h"

namespace qn::media {

std::optional<std::size_t> export_clip_field(std::string_view key) { return field_position<ExportClip>(key); }

base::Result<ExportClip> read_export_clip(const base::json::Value& value) {
    return read_as<kind::Record<ExportClip>, Road::interface>(value);
}

base::Result<ExportClip> parse_export_clip(base::json::Value value) {
    return read_as<kind::Record<ExportClip>, Road::render>(value);
}

base::Result<std::vector<ExportClip>> read_export_clips(const base::json::Value& value) {
    return read_as<kind::ListOf<ExportClip>, Road::interface>(value);
}

// Taking the list by value gives the render road something mutable; pass an rvalue to avoid
// copying it.
base::Result<std::vector<ExportClip>> parse_export_clips(base::json::Value value) {
    return read_as<kind::ListOf<ExportClip>, Road::render>(value);
}

base::Result<ExportClip> ExportClip::from_json(const base::json::Value& value) { return read_export_clip(value); }

base::Result<ExportClipList> ExportClipList::from_json(const base::json::Value& value) {
    auto clips = read_export_clips(value);
    if (!clips) return std::unexpected(std::move(clips.error()));
    return ExportClipList{std::move(*clips)};
}

}  // namespace qn::media
