#pragma once
// The catalogue of downloadable models, the folder each installed model
// lives in, and its install state read from the disk. Nothing is cached:
// every call reads the files afresh.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "models/model_types.h"
#include "storage/env.h"

namespace qn::models {

inline constexpr std::string_view kModelsFolder = "_models";

using Catalog = std::vector<ModelCatalogEntry>;

// The table compiled into the program, in its fixed order.
const Catalog& builtin_catalog();

// The table in force: the compiled-in one, or a test catalogue that the
// start put in its place (automation runs only).
std::shared_ptr<const Catalog> model_catalog();
// Set before the first command; none: back to the compiled-in table.
void use_model_catalog(std::optional<Catalog> catalog);

// The entry whose id equals `id` exactly.
std::optional<ModelCatalogEntry> model_entry(std::string_view id);

// The files folder of the storage root; "storage root not set" without one.
base::Result<std::filesystem::path> models_root(const storage::StorageEnv& env);
base::Result<std::filesystem::path> models_root();

// The id without "/", ":" and "\"; "_" when nothing or only dots are left.
std::string model_folder_name(std::string_view id);
std::filesystem::path model_dir(const std::filesystem::path& files, std::string_view id);
// The same folder, created with its parents.
base::Result<std::filesystem::path> model_dir_create(const std::filesystem::path& files, std::string_view id);

// The size of the file at `path`, 0 when there is none or it cannot be read.
std::uint64_t file_bytes(const std::filesystem::path& path);
// A file of non-zero size under the asset's name, of the installed size when one is given.
bool model_asset_present(const std::filesystem::path& folder, const ModelAsset& asset);

struct ModelAssetStatus {
    std::string name;
    bool present = false;
    std::uint64_t bytes = 0;
    static constexpr auto fields = std::tuple{
        base::field("name", &ModelAssetStatus::name),
        base::field("present", &ModelAssetStatus::present),
        base::field("bytes", &ModelAssetStatus::bytes),
    };
};

struct ModelStatus {
    std::string id;
    std::string label;
    std::string purpose;
    std::string note;
    std::string role;
    std::string install;  // "manual" or "auto"
    bool gated = false;
    std::string license;
    std::string manual_url;
    std::string holder;
    std::string spdx;
    std::string license_url;
    std::string commercial;
    std::string state;  // "missing", "partial" or "ready"
    std::vector<ModelAssetStatus> assets;
    std::string dir;
    static constexpr auto fields = std::tuple{
        base::field("id", &ModelStatus::id),
        base::field("label", &ModelStatus::label),
        base::field("purpose", &ModelStatus::purpose),
        base::field("note", &ModelStatus::note),
        base::field("role", &ModelStatus::role),
        base::field("install", &ModelStatus::install),
        base::field("gated", &ModelStatus::gated),
        base::field("license", &ModelStatus::license),
        base::field("manual_url", &ModelStatus::manual_url),
        base::field("holder", &ModelStatus::holder),
        base::field("spdx", &ModelStatus::spdx),
        base::field("license_url", &ModelStatus::license_url),
        base::field("commercial", &ModelStatus::commercial),
        base::field("state", &ModelStatus::state),
        base::field("assets", &ModelStatus::assets),
        base::field("dir", &ModelStatus::dir),
    };
};

ModelStatus model_state(const std::filesystem::path& files, const ModelCatalogEntry& entry);

// Command models_status: every entry of the catalogue in its order.
base::Result<std::vector<ModelStatus>> models_status(const storage::StorageEnv& env);

struct ModelRemoveArgs {
    std::string id;
    static constexpr auto fields = std::tuple{base::field("id", &ModelRemoveArgs::id)};
};

// Command model_remove: false when there was no folder. The folder is first
// renamed to a hidden name inside the models folder, so that what a failed
// removal leaves never reads as a model; any part left fails with the
// system's text.
base::Result<bool> model_remove(const storage::StorageEnv& env, const ModelRemoveArgs& args);

}  // namespace qn::models
