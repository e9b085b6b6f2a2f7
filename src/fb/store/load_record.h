#pragma once
// The one way a store record is loaded from its file: parsed by its reader,
// the empty record when the file is not there or was set aside.
#include <filesystem>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "fb/store/store_files.h"

namespace qn::fb {

// `from_text` (text → Result<T>) reads the record; a default T is the empty
// one. "disk:io" when the file cannot be read: the caller must not save then.
template <class T, class FromText>
base::Result<T> load_store_record(const std::filesystem::path& folder, std::string_view name, FromText from_text) {
    T record{};
    auto read = read_store_file(folder, name, [&](std::string_view text) -> base::Result<void> {
        auto parsed = from_text(text);
        if (!parsed) return std::unexpected(parsed.error());
        record = std::move(*parsed);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    if (*read != StoreRead::parsed) return T{};
    return record;
}

}  // namespace qn::fb
