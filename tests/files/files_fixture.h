#pragma once
// The storage fixture with its root recorded, the files area below it, and
// an object folder maker for the tests of the files area.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/json.h"
#include "files/file_index.h"
#include "files/folders.h"
#include "storage/storage_fixture.h"

namespace qn::files::testing {

namespace fs = std::filesystem;

class FilesFixture : public storage::testing::StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        use_root();
        files_ = root_ / "files";
        now_ = *base::timefmt::parse_rfc3339("2026-03-01T09:15:02.5+00:00");
    }

    // An object folder made the way the interface makes it.
    fs::path folder_of(const std::string& id, const std::string& name = "",
                       const std::optional<std::string>& parent = std::nullopt) {
        auto path = ensure_object_folder(env_, {id, name.empty() ? id : name, parent});
        EXPECT_TRUE(path.has_value()) << (path ? "" : path.error().message);
        return path ? fs::path(*path) : fs::path();
    }

    // Forgets the recorded storage root.
    void no_root() { fs::remove(settings_ / "config.json"); }

    template <class T>
    static std::string error_of(const base::Result<T>& result) {
        return result ? std::string("ok") : result.error().message;
    }

    fs::path files_;
};

// The whole file's bytes; empty when it cannot be read.
inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace qn::files::testing
