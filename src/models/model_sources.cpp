/*
 * Judges for each catalogue model whether an installation could get its missing files, and answers
 * with one word per model. The mirror list is read once before the loop, so every model is judged
 * against the same state of it. For each file the disk is asked first, then the catalogue address,
 * then the mirror records.
 */
#include "models/model_sources.h"

#include "base/text.h"
#include "models/mirror_list.h"
#include "models/model_catalog.h"
#include "models/model_install.h"

namespace qn::models {
namespace {

// A library without its catalogue digest is never installed, wherever it lies.
bool fetchable(const ModelCatalogEntry& entry, const ModelAsset& asset, const MirrorList& mirror) {
    if (asset_is_code(asset) && base::text::is_blank(asset.sha256)) return false;
    return !base::text::is_blank(asset.url) || mirror_lookup(mirror.records, entry.id, asset).has_value();
}

std::string source_of(const ModelCatalogEntry& entry, const std::filesystem::path* files, const MirrorList& mirror) {
    if (entry.manual_install) return "manual";
    bool unknown = false;
    for (const auto& asset : entry.assets) {
        if (files && model_asset_present(model_dir(*files, entry.id), asset)) continue;
        if (fetchable(entry, asset, mirror)) continue;
        // Code without a digest is "manual" even while the list is down, since no list could help
        // it. "offline" waits for the loop's end, because a later file may still make the model
        // "manual".
        if (mirror.state != MirrorState::down || (asset_is_code(asset) && base::text::is_blank(asset.sha256))) {
            return "manual";
        }
        unknown = true;
    }
    return unknown ? "offline" : "auto";
}

}  // namespace

ModelSources model_sources(const storage::StorageEnv& env) {
    const MirrorList mirror = read_mirror_list();
    const auto files = models_root(env);
    ModelSources out{std::string(mirror_state_text(mirror.state)), mirror.failure, {}};
    const auto catalog = model_catalog();
    for (const auto& entry : *catalog) {
        out.models.push_back(ModelSource{entry.id, source_of(entry, files ? &*files : nullptr, mirror)});
    }
    return out;
}

}  // namespace qn::models
