#pragma once
// A storage root of its own for the model tests, files laid out in model
// folders, and a catalogue of small test entries in place of the built-in one.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/process.h"
#include "common/file_bytes.h"
#include "models/model_catalog.h"
#include "net/net_fixture.h"
#include "net/sha256.h"
#include "storage/storage.h"

namespace qn::models::testing {

namespace fs = std::filesystem;

// The storage root recorded in the process-wide storage environment while it lives.
class StorageRoot {
public:
    StorageRoot() : saved_(storage::storage_env().settings_dir) {
        storage::storage_env().settings_dir = [config = dir.path() / "config"] { return std::optional<fs::path>(config); };
        EXPECT_TRUE(storage::save_storage_root(storage::storage_env(), (dir.path() / "root").string()));
    }
    ~StorageRoot() {
        storage::storage_env().settings_dir = saved_;
        use_model_catalog(std::nullopt);
    }
    StorageRoot(const StorageRoot&) = delete;
    StorageRoot& operator=(const StorageRoot&) = delete;

    fs::path files() const { return dir.path() / "root" / "files"; }
    fs::path folder(const std::string& id) const { return model_dir(files(), id); }

    // Writes `bytes` to `name` in the model's folder, folders created.
    void put(const std::string& id, const std::string& name, const std::string& bytes) const {
        const fs::path file = folder(id) / name;
        fs::create_directories(file.parent_path());
        ASSERT_EQ(base::file_io::write_file(file, bytes), 0) << file;
    }
    // A file of `size` bytes that takes no room: large catalogue files stand in this way.
    void put_sized(const std::string& id, const std::string& name, std::uint64_t size) const {
        put(id, name, "");
        fs::resize_file(folder(id) / name, size);
    }

    net::testing::TempDir dir;

private:
    std::function<std::optional<fs::path>()> saved_;
};

// A direct file of the catalogue: its digest and both sizes from its bytes.
inline ModelAsset asset_of(const std::string& name, const std::string& bytes, const std::string& url) {
    return ModelAsset{name, url, "", net::sha256_text(bytes), bytes.size(), bytes.size()};
}

inline ModelCatalogEntry entry_of(const std::string& id, std::vector<ModelAsset> assets) {
    ModelCatalogEntry e;
    e.id = id;
    e.label = "Модель " + id;
    e.role = "effect";
    e.manual_url = "https://hub.example/" + id;
    e.commercial = "yes";
    e.assets = std::move(assets);
    return e;
}

// A gzip tar of `folder`'s content, made by the system's tar, written to `out`.
inline std::string tgz_of(const fs::path& folder, const fs::path& out) {
    base::ProcessSpec spec;
    spec.program = "tar";
    spec.args = {"-czf", out.string(), "-C", folder.string(), "."};
    auto ran = base::run(spec, std::chrono::seconds(30));
    EXPECT_TRUE(ran && ran->status.success());
    return qn::testing::read_file(out);
}

}  // namespace qn::models::testing
