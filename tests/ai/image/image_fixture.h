#pragma once
// The image task tests' model folders of a test catalogue, in a storage
// root of their own, with the real runtime beside the generated models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ai/image/image_files.h"
#include "ai/image/imgai.h"
#include "ai/image/ort_session.h"
#include "models/model_catalog.h"
#include "models/models_fixture.h"

namespace qn::ai::testing {

namespace fs = std::filesystem;

inline RuntimeFiles runtime_files() {
    auto files = find_runtime_files();
    EXPECT_TRUE(files) << (files ? "" : files.error().message);
    return files ? *files : RuntimeFiles{};
}

inline fs::path model_file(const std::string& name) {
    auto file = find_model_file(name);
    EXPECT_TRUE(file) << (file ? "" : file.error().message);
    return file ? *file : fs::path();
}

// The catalogue's runtime file of a test model: a library fetched with a digest.
inline models::ModelAsset runtime_asset(std::uint64_t size) {
    return models::ModelAsset{std::string(kRuntimeFile), "", "", std::string(64, 'a'), size, size};
}

inline models::ModelAsset model_asset() { return models::ModelAsset{"model.onnx", "", "", "", 0, 0}; }

// A storage root whose test catalogue holds the models the test puts there.
class ImageRoot : public models::testing::StorageRoot {
public:
    // A model of the generated ones, with the real runtime beside it.
    void install(const std::string& id, const std::string& model) {
        install_files(id, model, runtime_files().x64);
    }

    // A model with `library` (a file, or none) as its runtime.
    void install_files(const std::string& id, const std::string& model, const std::optional<fs::path>& library) {
        std::vector<models::ModelAsset> assets;
        fs::create_directories(folder(id));
        if (library) {
            const fs::path target = folder(id) / kRuntimeFile;
            std::error_code ec;
            fs::create_hard_link(*library, target, ec);
            if (ec) fs::copy_file(*library, target);
            assets.push_back(runtime_asset(fs::file_size(target)));
        }
        if (!model.empty()) {
            fs::copy_file(model_file(model), folder(id) / "model.onnx");
            assets.push_back(model_asset());
        }
        add(models::testing::entry_of(id, std::move(assets)));
    }

    // Puts the entry into the catalogue, in place of one with its id.
    void add(models::ModelCatalogEntry entry) {
        auto same = std::find_if(catalog_.begin(), catalog_.end(), [&](const auto& e) { return e.id == entry.id; });
        if (same != catalog_.end()) {
            *same = std::move(entry);
        } else {
            catalog_.push_back(std::move(entry));
        }
        models::use_model_catalog(catalog_);
    }

    fs::path media() const { return files() / "_media"; }

private:
    models::Catalog catalog_;
};

// The stored result, decoded.
inline Picture stored_picture(const ImageRoot& root, const ImageTaskResult& result) {
    auto reader = PngReader::open(qn::testing::read_file(root.media() / result.src));
    EXPECT_TRUE(reader) << (reader ? "" : reader.error().message);
    if (!reader) return {};
    auto picture = reader->pixels();
    EXPECT_TRUE(picture) << (picture ? "" : picture.error().message);
    return picture ? *picture : Picture{};
}

}  // namespace qn::ai::testing
