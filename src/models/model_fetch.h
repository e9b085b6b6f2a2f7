#pragma once
// One file of a catalogue model brought onto disk: downloaded (resumably)
// from the mirror or its own address, judged, checked by SHA-256, taken out
// of its package when it lives in one, and moved into the model's folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "models/model_types.h"
#include "net/download.h"

namespace qn::models {

struct ModelFetch {
    ModelCatalogEntry model;
    ModelAsset asset;
    std::optional<MirrorAsset> mirror;
    std::filesystem::path folder;
    std::optional<std::string> token;
    std::uint64_t index = 0;
    std::uint64_t count = 1;
};

// "{asset}.part" in the model's folder: the download in progress.
std::filesystem::path asset_part_path(const std::filesystem::path& folder, const ModelAsset& asset);

// How the fetch reports: bytes of the current file (done, total) while it
// downloads, and once when the file is in place. The shell binds both to
// "models:progress".
struct ModelFetchReport {
    net::DlProgress bytes;
    std::function<void()> placed;
};

// Blocking: run it on the blocking pool. The partial file stays for the next
// call to resume wherever the Part's rules keep it.
base::Result<void> fetch_model_asset(const ModelFetch& fetch, const ModelFetchReport& report,
                                     const net::DlOptions& options = {});

// The same without a download, for a partial file the server counts as
// complete: its size (when one is expected) and digest are checked, then it
// is unpacked or moved into place. A partial file that does not check out is
// deleted, so that the next download starts clean. Blocking.
base::Result<void> finish_model_asset(const ModelFetch& fetch, const ModelFetchReport& report);

}  // namespace qn::models
