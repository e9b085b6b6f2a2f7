#include "files/string_map_file.h"

#include "base/file_io.h"
#include "base/json.h"
#include "base/text.h"
#include "storage/atomic.h"

namespace qn::files {

StringMap read_string_map(const std::filesystem::path& file) {
    auto bytes = base::file_io::read_all(file);
    if (!bytes) return {};
    auto value = base::json::parse(*bytes);
    if (!value || !value->is_object()) return {};
    StringMap out;
    for (const auto& [key, member] : value->items()) {
        if (!member.is_string()) return {};
        out.emplace(key, member.get<std::string>());
    }
    return out;
}

base::Result<void> write_string_map(const std::filesystem::path& file, const StringMap& map) {
    base::json::Value object = base::json::Value::object();
    // Keys and values come from JSON texts and repaired path texts; the
    // repair here only keeps the writer from throwing on a stray byte.
    for (const auto& [key, value] : map) object[base::text::to_valid_utf8(key)] = base::text::to_valid_utf8(value);
    return storage::atomic_write(file, base::json::write_pretty(object, 2));
}

}  // namespace qn::files
