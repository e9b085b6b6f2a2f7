#pragma once
// A storage root and the service double for the outside-program tests, a
// tool catalogue of one test entry, and release archives made from a small
// stand-in program.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "ai/tools.h"
#include "common/file_bytes.h"
#include "models/models_fixture.h"
#include "net/net_files.h"
#include "net/net_fixture.h"
#include "net/sha256.h"
#include "net/zip_maker.h"

namespace qn::ai::testing {

namespace fs = std::filesystem;

inline constexpr const char* kStandInVersion = "llama-server qn-stand-in b-test";

// A shell script that answers --version.
inline std::string stand_in_program() {
    return fmt::format("#!/bin/sh\n[ \"$1\" = --version ] && echo '{}'\nexit 0\n", kStandInVersion);
}

// A ZIP archive's bytes, made through a file in `dir`.
inline std::string zip_archive(const fs::path& dir, const std::vector<net::testing::ZipMember>& members) {
    const fs::path file = dir / "made.zip";
    net::testing::make_zip(file, members);
    std::string bytes = qn::testing::read_file(file);
    fs::remove(file);
    return bytes;
}

// The release layout of a Linux build: the server and its libraries deep
// in the archive, another program and a notice beside them.
inline std::vector<net::testing::ZipMember> release_members() {
    return {{"build/bin/llama-server", stand_in_program()},
            {"build/bin/libggml.so", qn::testing::random_bytes(4000, 7)},
            {"build/bin/llama-cli", "#!/bin/sh\n"},
            {"build/LICENSE", "MIT"}};
}

inline ToolCatalogEntry test_tool(const std::string& asset_name, const std::string& archive,
                                  std::vector<std::string> urls) {
    ToolCatalogEntry e;
    e.id = "llama";
    e.label = "Движок llama.cpp";
    e.program_file = "llama-server.exe";
    e.program_stem = "llama-server";
    e.release_page = "https://code.example/llama/releases/tag/b-test";
    e.linux_x64 = ToolAsset{"b-test", asset_name, net::sha256_text(archive), std::move(urls), archive.size()};
    return e;
}

class ToolsTest : public net::testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        root = std::make_unique<models::testing::StorageRoot>();
    }
    void TearDown() override {
        use_tool_catalog(std::nullopt);
        root.reset();
        ServiceTest::TearDown();
    }

    std::string file_url(const std::string& path) const {
        return fmt::format("https://localhost:{}{}", fake->port(), path);
    }
    fs::path tools() const { return root->files() / "_tools"; }
    fs::path tool_folder() const { return tools() / "llama"; }

    std::unique_ptr<models::testing::StorageRoot> root;
};

}  // namespace qn::ai::testing
