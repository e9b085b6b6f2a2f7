/*
 * Holds the catalog of models in use, maps model ids to folders, and reports or removes what is
 * installed there. The catalog is process-wide state behind a mutex: use_model_catalog swaps it,
 * and model_catalog hands out shared ownership, so a replaced catalog lives on while someone holds
 * it. Status is worked out from file sizes on disk at each call. Status and removal both find a
 * model's folder through model_dir, so they agree on where it lies.
 */
#include "models/model_catalog.h"

#include <mutex>
#include <system_error>

#include <fmt/core.h>

#include "base/file_read.h"
#include "base/ids.h"
#include "files/file_index.h"

namespace qn::models {
namespace {

namespace fs = std::filesystem;

// Guards the pointer alone; the catalog behind it is const and is read without the lock.
std::mutex g_catalog_mutex;
std::shared_ptr<const Catalog> g_catalog;

constexpr std::string_view kRemovingPrefix = ".removing-";

std::string state_of(std::size_t present, std::size_t count) {
    // Tested first so that an entry without assets is "missing"; 0 of 0 would otherwise count as
    // "ready". With three assets, two present give "partial".
    if (present == 0) return "missing";
    return present == count ? "ready" : "partial";
}

// What earlier removals could not delete lies under hidden names; it is
// tried again, quietly, before the next one.
void sweep_removals(const fs::path& models) {
    std::error_code ec;
    for (fs::directory_iterator it(models, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->path().filename().string().starts_with(kRemovingPrefix)) continue;
        // A code of its own, because the loop stops once ec is set: one folder that cannot be
        // deleted must not end the sweep.
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

}  // namespace

std::shared_ptr<const Catalog> model_catalog() {
    std::lock_guard lock(g_catalog_mutex);
    // The built-in catalog is handed over by reference and is not owned here, hence the deleter
    // that does nothing.
    if (!g_catalog) g_catalog = std::shared_ptr<const Catalog>(&builtin_catalog(), [](const Catalog*) {});
    return g_catalog;
}

void use_model_catalog(std::optional<Catalog> catalog) {
    std::lock_guard lock(g_catalog_mutex);
    if (catalog) {
        g_catalog = std::make_shared<const Catalog>(std::move(*catalog));
    } else {
        // The next model_catalog call finds no pointer and goes back to the built-in catalog.
        g_catalog.reset();
    }
}

std::optional<ModelCatalogEntry> model_entry(std::string_view id) {
    const auto catalog = model_catalog();
    for (const auto& entry : *catalog) {
        if (entry.id == id) return entry;
    }
    return std::nullopt;
}

base::Result<fs::path> models_root(const storage::StorageEnv& env) { return files::files_path(env); }
base::Result<fs::path> models_root() { return models_root(storage::storage_env()); }

std::string model_folder_name(std::string_view id) {
    std::string name;
    for (char c : id) {
        // Dropping the separators keeps the result a single path component: "org/model:7b" gives
        // "orgmodel7b".
        if (c != '/' && c != ':' && c != '\\') name.push_back(c);
    }
    // An empty name or one of dots alone would lead to the models folder itself or, as "..", to
    // its parent.
    if (name.find_first_not_of('.') == std::string::npos) return "_";
    return name;
}

fs::path model_dir(const fs::path& files, std::string_view id) {
    return files / std::string(kModelsFolder) / model_folder_name(id);
}

base::Result<fs::path> model_dir_create(const fs::path& files, std::string_view id) {
    fs::path dir = model_dir(files, id);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    return dir;
}

std::uint64_t file_bytes(const fs::path& path) {
    auto info = base::file_read::path_info(path);
    if (!info || info->kind != base::file_read::FileKind::regular) return 0;
    return info->size;
}

bool model_asset_present(const fs::path& folder, const ModelAsset& asset) {
    const std::uint64_t bytes = file_bytes(folder / asset.name);
    // An installed size of 0 accepts any non-empty file. With 1000 expected, a file of 400 bytes
    // counts as absent.
    return bytes != 0 && (asset.installed_size == 0 || asset.installed_size == bytes);
}

ModelStatus model_state(const fs::path& files, const ModelCatalogEntry& entry) {
    const fs::path dir = model_dir(files, entry.id);
    // The values go by position, so their order has to follow the members of ModelStatus. The
    // state starts as "" and is set once the assets are counted.
    ModelStatus status{entry.id,
                       entry.label,
                       entry.purpose,
                       entry.note,
                       entry.role.empty() ? "gen" : entry.role,
                       entry.manual_install ? "manual" : "auto",
                       entry.gated,
                       entry.license,
                       entry.manual_url,
                       entry.holder,
                       entry.spdx,
                       entry.license_url,
                       entry.commercial,
                       "",
                       {},
                       dir.string()};
    std::size_t present = 0;
    for (const auto& asset : entry.assets) {
        const bool here = model_asset_present(dir, asset);
        present += here ? 1 : 0;
        // The size is reported even when the asset does not count as present, so a file cut short
        // still shows its bytes.
        status.assets.push_back(ModelAssetStatus{asset.name, here, file_bytes(dir / asset.name)});
    }
    status.state = state_of(present, entry.assets.size());
    return status;
}

base::Result<std::vector<ModelStatus>> models_status(const storage::StorageEnv& env) {
    auto files = models_root(env);
    if (!files) return std::unexpected(files.error());
    std::vector<ModelStatus> list;
    for (const auto& entry : *model_catalog()) list.push_back(model_state(*files, entry));
    return list;
}

base::Result<bool> model_remove(const storage::StorageEnv& env, const ModelRemoveArgs& args) {
    auto entry = model_entry(args.id);
    if (!entry) return base::fail(fmt::format("неизвестная модель: {}", args.id));
    auto files = models_root(env);
    if (!files) return std::unexpected(files.error());
    const fs::path dir = model_dir(*files, entry->id);
    std::error_code ec;
    // Looks at the entry itself without following a link, so a dangling link still counts as
    // something to remove. False means that nothing was there.
    if (!fs::exists(fs::symlink_status(dir, ec))) return false;
    sweep_removals(dir.parent_path());
    fs::path doomed = dir.parent_path() / fmt::format("{}{}-{}", kRemovingPrefix, dir.filename().string(),
                                                      base::ids::random_token_hex(6));
    // Renaming within the same parent takes the model out of its place in one step, before the
    // slower deletion. If that deletion fails, the error is returned, and the remains lie under
    // the prefix that sweep_removals looks for.
    fs::rename(dir, doomed, ec);
    if (ec) doomed = dir;  // removed where it stands
    ec.clear();
    fs::remove_all(doomed, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    return true;
}

}  // namespace qn::models
