#pragma once
// A temporary folder for the project-folder tests.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "common/temp_folder.h"

namespace qn::projects::testing {

namespace fs = std::filesystem;

class FolderFixture : public qn::testing::TempFolderTest {
protected:
    // `name` under the folder, as a text.
    std::string at(const std::string& name) const { return (dir_ / name).string(); }

    static void put(const fs::path& path, const std::string& bytes = "x") {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

}  // namespace qn::projects::testing
