#pragma once
// A storage root in a temporary folder, recorded in a test settings folder,
// and small file helpers for the tests of the files area.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/timefmt.h"
#include "files/file_index.h"
#include "files/folders.h"
#include "storage/env.h"
#include "storage/storage.h"

namespace qn::files::testing {

namespace fs = std::filesystem;

class FilesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qn-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        settings_ = dir_ / "settings";
        root_ = dir_ / "root";
        files_ = root_ / "files";
        env_.settings_dir = [this] { return std::optional<fs::path>(settings_); };
        env_.clock = [this] { return now_; };
        now_ = *base::timefmt::parse_rfc3339("2026-03-01T09:15:02.5+00:00");
        fs::create_directories(root_);
        ASSERT_TRUE(storage::save_storage_root(env_, root_.string()).has_value());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // An object folder made the way the interface makes it.
    fs::path folder_of(const std::string& id, const std::string& name = "",
                       const std::optional<std::string>& parent = std::nullopt) {
        auto path = ensure_object_folder(env_, {id, name.empty() ? id : name, parent});
        EXPECT_TRUE(path.has_value()) << (path ? "" : path.error().message);
        return path ? fs::path(*path) : fs::path();
    }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static base::json::Value json_of(const fs::path& path) { return base::json::parse(read(path)).value(); }

    template <class T>
    static std::string error_of(const base::Result<T>& result) {
        return result ? std::string("ok") : result.error().message;
    }

    fs::path dir_;
    fs::path settings_;
    fs::path root_;
    fs::path files_;
    storage::StorageEnv env_;
    std::chrono::system_clock::time_point now_;
};

}  // namespace qn::files::testing
