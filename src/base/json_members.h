#pragma once
// Reading a JSON object member by member into a record of the program's own
// (test tables a run may name, say): each known member has a reader, an
// unknown one or one of another kind fails with a text that names it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "base/error.h"
#include "base/file_io.h"
#include "base/json.h"

namespace qn::base::json {

using MemberReader = std::function<Result<void>(const Value&)>;
using MemberReaders = std::vector<std::pair<std::string, MemberReader>>;

// Reads the members of `object` by their readers; `required` ones must be
// there. Failures read "{what}: unknown field `x`", "{what}: `x`: {reason}",
// "{what}: missing field `x`".
Result<void> read_members(const Value& object, std::string_view what, const MemberReaders& readers,
                          const std::set<std::string>& required);

MemberReader text_into(std::string& out);
MemberReader count_into(std::uint64_t& out);
MemberReader flag_into(bool& out);
MemberReader texts_into(std::vector<std::string>& out);

// The list under `key` in the object `text` holds, each element read by
// `read(element, index)` into an entry with an `id`; a repeated id fails
// with "{noun} {index}: the id `{id}` is repeated". None when the object has
// no such member.
template <class Entry, class Read>
Result<std::optional<std::vector<Entry>>> read_entry_list(std::string_view text, const std::string& key,
                                                          std::string_view noun, Read read) {
    auto value = parse(text);
    if (!value) return std::unexpected(value.error());
    if (!value->is_object()) return std::unexpected(invalid_type(*value, "a map"));
    auto list = value->find(key);
    if (list == value->end()) return std::optional<std::vector<Entry>>();
    if (!list->is_array()) return fail(fmt::format("`{}`: {}", key, invalid_type(*list, "a sequence").message));
    std::vector<Entry> entries;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < list->size(); ++i) {
        Result<Entry> entry = read((*list)[i], i);
        if (!entry) return std::unexpected(entry.error());
        if (!ids.insert(entry->id).second) return fail(fmt::format("{} {}: the id `{}` is repeated", noun, i, entry->id));
        entries.push_back(std::move(*entry));
    }
    return std::optional<std::vector<Entry>>(std::move(entries));
}

// `parse` of the file's text; a failure, the file's own included, begins
// with the file's path: "{path}: {reason}".
template <class Parse>
auto parse_file(const std::filesystem::path& file, Parse parse) -> decltype(parse(std::string_view())) {
    auto text = file_io::read_all(file);
    if (!text) return fail(fmt::format("{}: {}", file.string(), os_error(text.error()).message));
    auto parsed = parse(std::string_view(*text));
    if (!parsed) return fail(fmt::format("{}: {}", file.string(), parsed.error().message));
    return parsed;
}

}  // namespace qn::base::json
