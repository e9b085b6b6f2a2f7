#pragma once
// A scratch folder for the project tests, with helpers that make work files
// the way other programs make them and run the system's own archive tools.
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/process.h"
#include "projects/work_file.h"
#include "storage/storage_fixture.h"

namespace qn::projects::testing {

namespace fs = std::filesystem;

// What a program run through the process runner printed, or its failure.
struct Ran {
    bool ok = false;
    std::string out;
};

inline Ran run_tool(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
    base::ProcessSpec spec;
    spec.program = program;
    spec.args = args;
    spec.env_set = env;
    auto result = base::run(spec, std::chrono::seconds(60));
    if (!result) return {false, result.error().message};
    return {result->status.success(), result->out + result->err};
}

// Runs a Python program on the given arguments (python3 -c), the system's
// own interpreter first: a version manager's shim in PATH costs seconds.
inline Ran python(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-c", program};
    all.insert(all.end(), args.begin(), args.end());
    return run_tool(fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", all);
}

class ProjectsFixture : public storage::testing::StorageFixture {
protected:
    void SetUp() override {
        StorageFixture::SetUp();
        home_ = dir_ / "home";
        fs::create_directories(home_);
    }

    // A ZIP written by Python's zipfile: {name: text} with Deflate at level 1
    // (so that recompressing at level 6 shows), all entries dated
    // 2021-05-06 07:08:10.
    static void python_zip(const fs::path& path, const std::map<std::string, std::string>& entries) {
        std::string program =
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
            "for i in range(2, len(sys.argv), 2):\n"
            "    info = zipfile.ZipInfo(sys.argv[i], (2021, 5, 6, 7, 8, 10))\n"
            "    info.compress_type = zipfile.ZIP_DEFLATED\n"
            "    z.writestr(info, sys.argv[i + 1].encode('utf-8', 'surrogateescape'), compresslevel=1)\n"
            "z.close()\n";
        std::vector<std::string> args{path.string()};
        for (const auto& [name, text] : entries) {
            args.push_back(name);
            args.push_back(text);
        }
        const Ran ran = python(program, args);
        ASSERT_TRUE(ran.ok) << ran.out;
    }

    static void set_mtime(const fs::path& path, std::int64_t seconds) {
        const timeval times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimes(path.c_str(), times), 0);
    }

    template <class T>
    static std::string error_of(const base::Result<T>& result) {
        return result ? std::string("ok") : result.error().message;
    }

    static Entries entries_at(const fs::path& path) {
        auto read = read_work_file(path);
        EXPECT_TRUE(read.has_value()) << error_of(read);
        return read ? *read : Entries{};
    }

    fs::path home_;
};

}  // namespace qn::projects::testing
