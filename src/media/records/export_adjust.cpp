/*
 * Reads adjustment spans from JSON through the shared record reader, with one road for the page's
 * arguments and one for stored data. ExportAdjustList adds no rules of its own; it wraps what
 * read_export_adjusts returns.
 */
#include "media/records/export_adjust.h"

#include "media/records/record_reader.h"

namespace qn::media {

// The position is that of the key in ExportAdjust's own field table.
std::optional<std::size_t> export_adjust_field(std::string_view key) { return field_position<ExportAdjust>(key); }

base::Result<std::vector<ExportAdjust>> read_export_adjusts(const base::json::Value& value) {
    return read_as<kind::ListOf<ExportAdjust>, Road::interface>(value);
}

base::Result<std::vector<ExportAdjust>> parse_export_adjusts(base::json::Value value) {
    return read_as<kind::ListOf<ExportAdjust>, Road::render>(value);
}

base::Result<ExportAdjust> ExportAdjust::from_json(const base::json::Value& value) {
    return read_as<kind::Record<ExportAdjust>, Road::interface>(value);
}

base::Result<ExportAdjustList> ExportAdjustList::from_json(const base::json::Value& value) {
    auto spans = read_export_adjusts(value);
    // The list reader's error is passed on unchanged, so both entry points report the same
    // message.
    if (!spans) return std::unexpected(std::move(spans.error()));
    return ExportAdjustList{std::move(*spans)};
}

}  // namespace qn::media
