#include "models/model_test_catalog.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "base/file_io.h"
#include "base/json.h"

namespace qn::models {
namespace {

namespace json = base::json;

using Reader = std::function<base::Result<void>(const json::Value&)>;

// Reads the members of `object` by their readers; `required` ones must be there.
base::Result<void> read_members(const json::Value& object, std::string_view what,
                                const std::vector<std::pair<std::string, Reader>>& readers,
                                const std::set<std::string>& required) {
    if (!object.is_object()) return base::fail(fmt::format("{}: {}", what, json::invalid_type(object, "a map").message));
    for (const auto& [key, value] : object.items()) {
        auto reader = std::find_if(readers.begin(), readers.end(), [&](const auto& r) { return r.first == key; });
        if (reader == readers.end()) return base::fail(fmt::format("{}: unknown field `{}`", what, key));
        if (auto read = reader->second(value); !read) {
            return base::fail(fmt::format("{}: `{}`: {}", what, key, read.error().message));
        }
    }
    for (const auto& key : required) {
        if (!object.contains(key)) return base::fail(fmt::format("{}: {}", what, json::missing_field(key).message));
    }
    return {};
}

Reader text(std::string& out) {
    return [&out](const json::Value& v) -> base::Result<void> {
        auto s = json::as_string(v);
        if (!s) return std::unexpected(s.error());
        out = std::move(*s);
        return {};
    };
}

Reader count(std::uint64_t& out) {
    return [&out](const json::Value& v) -> base::Result<void> {
        auto n = json::as_u64(v);
        if (!n) return std::unexpected(n.error());
        out = *n;
        return {};
    };
}

Reader flag(bool& out) {
    return [&out](const json::Value& v) -> base::Result<void> {
        auto b = json::as_bool(v);
        if (!b) return std::unexpected(b.error());
        out = *b;
        return {};
    };
}

base::Result<ModelAsset> read_asset(const json::Value& value, std::string_view what) {
    ModelAsset a;
    auto read = read_members(value, what,
                             {{"name", text(a.name)},
                              {"url", text(a.url)},
                              {"member", text(a.member)},
                              {"sha256", text(a.sha256)},
                              {"download_size", count(a.download_size)},
                              {"installed_size", count(a.installed_size)}},
                             {"name"});
    if (!read) return std::unexpected(read.error());
    return a;
}

Reader assets(std::vector<ModelAsset>& out, const std::string& where) {
    return [&out, where](const json::Value& v) -> base::Result<void> {
        if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
        for (std::size_t i = 0; i < v.size(); ++i) {
            auto asset = read_asset(v[i], fmt::format("{} asset {}", where, i));
            if (!asset) return std::unexpected(asset.error());
            out.push_back(std::move(*asset));
        }
        return {};
    };
}

base::Result<ModelCatalogEntry> read_entry(const json::Value& value, std::size_t index) {
    ModelCatalogEntry e;
    const std::string what = fmt::format("model {}", index);
    auto read = read_members(value, what,
                             {{"id", text(e.id)},
                              {"label", text(e.label)},
                              {"note", text(e.note)},
                              {"role", text(e.role)},
                              {"purpose", text(e.purpose)},
                              {"license", text(e.license)},
                              {"manual_url", text(e.manual_url)},
                              {"holder", text(e.holder)},
                              {"spdx", text(e.spdx)},
                              {"license_url", text(e.license_url)},
                              {"commercial", text(e.commercial)},
                              {"assets", assets(e.assets, what)},
                              {"manual_install", flag(e.manual_install)},
                              {"gated", flag(e.gated)}},
                             {"id", "assets"});
    if (!read) return std::unexpected(read.error());
    return e;
}

}  // namespace

base::Result<Catalog> parse_test_catalog(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return std::unexpected(value.error());
    if (!value->is_object()) return std::unexpected(json::invalid_type(*value, "a map"));
    auto models = value->find("models");
    if (models == value->end()) return std::unexpected(json::missing_field("models"));
    if (!models->is_array()) return base::fail("`models`: " + json::invalid_type(*models, "a sequence").message);
    Catalog catalog;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < models->size(); ++i) {
        auto entry = read_entry((*models)[i], i);
        if (!entry) return std::unexpected(entry.error());
        if (!ids.insert(entry->id).second) return base::fail(fmt::format("model {}: the id `{}` is repeated", i, entry->id));
        catalog.push_back(std::move(*entry));
    }
    return catalog;
}

base::Result<Catalog> read_test_catalog(const std::filesystem::path& file) {
    auto text = base::file_io::read_all(file);
    if (!text) return base::fail(fmt::format("{}: {}", file.string(), base::os_error(text.error()).message));
    auto catalog = parse_test_catalog(*text);
    if (!catalog) return base::fail(fmt::format("{}: {}", file.string(), catalog.error().message));
    return catalog;
}

}  // namespace qn::models
