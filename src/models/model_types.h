#pragma once
// The records of the model catalogue and of the maker's mirror list.
#include <cstdint>
#include <string>
#include <vector>

namespace qn::models {

struct ModelAsset {
    std::string name;    // file name inside the model folder, may hold one sub-folder
    std::string url;     // download address; empty: no automatic source
    std::string member;  // path inside a package; empty for a direct file
    std::string sha256;  // expected digest of the download, lower-case hex; empty: not checked
    std::uint64_t download_size = 0;   // 0: not compared
    std::uint64_t installed_size = 0;  // 0: any non-empty file counts
};

struct ModelCatalogEntry {
    std::string id;
    std::string label;
    std::string note;
    std::string role;  // "gen", "effect", "upscale", "llm"; empty reads as "gen"
    std::string purpose;
    std::string license;
    std::string manual_url;  // the model's page
    std::string holder;
    std::string spdx;
    std::string license_url;
    std::string commercial;
    std::vector<ModelAsset> assets;  // in installation order
    bool manual_install = false;
    bool gated = false;
};

struct MirrorAsset {
    std::string id;
    std::string name;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
};

}  // namespace qn::models
