/*
 * Reads the export settings through the record reader's two roads: from_json and read_export_spec
 * copy texts from the caller's JSON, while parse_export_spec moves them out of its own value.
 */
#include "media/records/export_spec.h"

#include "media/records/record_reader.h"

namespace qn::media {

std::optional<std::size_t> export_spec_field(std::string_view key) { return field_position<ExportSpec>(key); }

base::Result<ExportSpec> read_export_spec(const base::json::Value& value) {
    return read_as<kind::Record<ExportSpec>, Road::interface>(value);
}

base::Result<ExportSpec> parse_export_spec(base::json::Value value) {
    return read_as<kind::Record<ExportSpec>, Road::render>(value);
}

base::Result<ExportSpec> ExportSpec::from_json(const base::json::Value& value) { return read_export_spec(value); }

}  // namespace qn::media
