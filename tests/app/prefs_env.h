#pragma once
// A private settings folder for tests of the files kept there: a fresh
// XDG_CONFIG_HOME per fixture, under the identifier every test process uses.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/lifecycle/records.h"

namespace qn::app::testing {

inline constexpr const char* test_identifier = "com.example.qn-tests";

class PrefsFolder {
public:
    PrefsFolder() {
        set_configured_identifier(test_identifier);
        char pattern[] = "/tmp/qn-prefs-XXXXXX";
        root_ = ::mkdtemp(pattern);
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    ~PrefsFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    PrefsFolder(const PrefsFolder&) = delete;
    PrefsFolder& operator=(const PrefsFolder&) = delete;

    std::filesystem::path root() const { return root_; }
    std::filesystem::path folder() const { return root_ / test_identifier; }

private:
    std::filesystem::path root_;
};

}  // namespace qn::app::testing
