#pragma once
// What the fetch of a model file needs of the model catalogue and of the
// maker's mirror list.
#include <cstdint>
#include <string>

namespace qn::models {

struct ModelAsset {
    std::string name;    // file name inside the model folder, may hold sub-folders
    std::string url;     // download address
    std::string member;  // path inside a package; empty for a direct file
    std::string sha256;  // expected digest, lower-case hex; empty: not checked
    std::uint64_t download_size = 0;  // 0: not compared
};

struct ModelCatalogEntry {
    std::string id;
    std::string label;
    std::string manual_url;  // the model's page
};

struct MirrorAsset {
    std::string id;
    std::string name;
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
};

}  // namespace qn::models
