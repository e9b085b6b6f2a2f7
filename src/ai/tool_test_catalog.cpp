/*
 * Reads a tool catalogue from JSON, working from the outside in: the "tools" list is split into
 * entries, read_entry takes the members of each one, and read_asset fills the Linux archive nested
 * in it. The first failure ends the reading of an entry and is passed up as an error, so a
 * half-filled entry is not returned. The file reader hands the text to the same parser, so both
 * entry points follow the same rules.
 */
#include "ai/tool_test_catalog.h"

#include <utility>

#include <fmt/core.h>

#include "base/json.h"
#include "base/json_members.h"

namespace qn::ai {
namespace {

namespace json = base::json;

base::Result<void> read_asset(const json::Value& value, std::string_view what, ToolAsset& out) {
    return json::read_members(value, what,
                              {{"version", json::text_into(out.version)},
                               {"asset", json::text_into(out.asset)},
                               {"sha256", json::text_into(out.sha256)},
                               {"urls", json::texts_into(out.urls)},
                               {"size", json::count_into(out.size)}},
                              {"asset", "urls"});
}

base::Result<ToolCatalogEntry> read_entry(const json::Value& value, std::size_t index) {
    ToolCatalogEntry e;
    const std::string what = fmt::format("tool {}", index);
    // Points into the parsed document, so it is good only while `value` lives. It is set when
    // "linux_x64" is met, and the list of required members is what keeps it from being null below.
    const json::Value* asset = nullptr;
    auto read = json::read_members(value, what,
                                   {{"id", json::text_into(e.id)},
                                    {"label", json::text_into(e.label)},
                                    {"program_file", json::text_into(e.program_file)},
                                    {"program_stem", json::text_into(e.program_stem)},
                                    {"release_page", json::text_into(e.release_page)},
                                    {"linux_x64", [&asset](const json::Value& v) -> base::Result<void> {
                                         asset = &v;
                                         return {};
                                     }}},
                                   {"id", "program_stem", "linux_x64"});
    if (!read) return std::unexpected(read.error());
    // The longer name places a failure inside the nested object, for example "tool 0 linux_x64"
    // for the first entry.
    if (auto got = read_asset(*asset, what + " linux_x64", e.linux_x64); !got) return std::unexpected(got.error());
    return e;
}

}  // namespace

base::Result<std::optional<ToolCatalog>> parse_test_tools(std::string_view text) {
    return json::read_entry_list<ToolCatalogEntry>(text, "tools", "tool", read_entry);
}

base::Result<std::optional<ToolCatalog>> read_test_tools(const std::filesystem::path& file) {
    return json::parse_file(file, parse_test_tools);
}

}  // namespace qn::ai
