/*
 * Turns JSON text into catalogue entries through nested readers: the list reader calls one
 * function per model, and the "assets" member of a model calls another per file. Each level passes
 * down a label built from positions, such as "model 2 asset 0". An error at one level goes up to
 * the next in place of a half-filled record.
 */
#include "models/model_test_catalog.h"

#include <utility>
#include <vector>

#include <fmt/core.h>

#include "base/json.h"
#include "base/json_members.h"

namespace qn::models {
namespace {

namespace json = base::json;

// The last list holds the required members, here "name" alone. A member that is absent leaves the
// default of ModelAsset, so a missing size stays 0 and a missing digest stays empty, which the
// catalogue reads as not compared and not checked.
base::Result<ModelAsset> read_asset(const json::Value& value, std::string_view what) {
    ModelAsset a;
    auto read = json::read_members(value, what,
                                   {{"name", json::text_into(a.name)},
                              {"url", json::text_into(a.url)},
                              {"member", json::text_into(a.member)},
                              {"sha256", json::text_into(a.sha256)},
                              {"download_size", json::count_into(a.download_size)},
                              {"installed_size", json::count_into(a.installed_size)}},
                                   {"name"});
    if (!read) return std::unexpected(read.error());
    return a;
}

// The returned reader refers to `out` but owns its copy of `where`. The vector must therefore
// outlive the reader; read_entry keeps to this by using it only while its own entry is alive.
json::MemberReader assets(std::vector<ModelAsset>& out, const std::string& where) {
    return [&out, where](const json::Value& v) -> base::Result<void> {
        if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
        for (std::size_t i = 0; i < v.size(); ++i) {
            auto asset = read_asset(v[i], fmt::format("{} asset {}", where, i));
            if (!asset) return std::unexpected(asset.error());
            // Array order becomes installation order. If item 2 fails, items 0 and 1 are already
            // in the vector, but read_entry then returns the error and drops the entry that holds
            // them.
            out.push_back(std::move(*asset));
        }
        return {};
    };
}

base::Result<ModelCatalogEntry> read_entry(const json::Value& value, std::size_t index) {
    ModelCatalogEntry e;
    const std::string what = fmt::format("model {}", index);
    auto read = json::read_members(value, what,
                                   {{"id", json::text_into(e.id)},
                              {"label", json::text_into(e.label)},
                              {"note", json::text_into(e.note)},
                              {"role", json::text_into(e.role)},
                              {"purpose", json::text_into(e.purpose)},
                              {"license", json::text_into(e.license)},
                              {"manual_url", json::text_into(e.manual_url)},
                              {"holder", json::text_into(e.holder)},
                              {"spdx", json::text_into(e.spdx)},
                              {"license_url", json::text_into(e.license_url)},
                              {"commercial", json::text_into(e.commercial)},
                              {"assets", assets(e.assets, what)},
                              {"manual_install", json::flag_into(e.manual_install)},
                              {"gated", json::flag_into(e.gated)}},
                                   {"id", "assets"});
    if (!read) return std::unexpected(read.error());
    return e;
}

}  // namespace

base::Result<Catalog> parse_test_catalog(std::string_view text) {
    auto models = json::read_entry_list<ModelCatalogEntry>(text, "models", "model", read_entry);
    if (!models) return std::unexpected(models.error());
    // The result and the value inside it are tested apart: the first fails on a list that cannot
    // be read, the second is empty when no list was found, which is an error here.
    if (!*models) return std::unexpected(json::missing_field("models"));
    return std::move(**models);
}

base::Result<Catalog> read_test_catalog(const std::filesystem::path& file) {
    return json::parse_file(file, parse_test_catalog);
}

}  // namespace qn::models
