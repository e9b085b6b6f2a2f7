#pragma once
// PATH pointed at one folder for a test's lifetime, so that programs the code
// under test runs by name are the test's own stand-ins.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace qn::test_support {

class PathOverride {
public:
    explicit PathOverride(const std::filesystem::path& folder) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", folder.c_str(), 1);
    }
    ~PathOverride() { ::setenv("PATH", saved_.c_str(), 1); }
    PathOverride(const PathOverride&) = delete;
    PathOverride& operator=(const PathOverride&) = delete;

private:
    std::string saved_;
};

}  // namespace qn::test_support
