#pragma once
// A scratch folder with a storage root recorded in its own settings folder,
// for the benchmark programs.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/env.h"
#include "storage/storage.h"

namespace qn::bench {

struct BenchRoot {
    std::filesystem::path dir;   // removed by the caller at the end
    std::filesystem::path root;
    storage::StorageEnv env;
};

// <base>/<name>-<pid> with root/ recorded in settings/config.json; none
// (after a message) when the root cannot be recorded.
inline std::optional<BenchRoot> make_bench_root(const std::filesystem::path& base, std::string_view name) {
    BenchRoot out;
    out.dir = base / (std::string(name) + "-" + std::to_string(::getpid()));
    out.root = out.dir / "root";
    std::filesystem::create_directories(out.root);
    out.env.settings_dir = [dir = out.dir] { return std::optional<std::filesystem::path>(dir / "settings"); };
    if (!storage::save_storage_root(out.env, out.root.string())) {
        std::fprintf(stderr, "cannot record the storage root in %s\n", out.dir.c_str());
        return std::nullopt;
    }
    return out;
}

}  // namespace qn::bench
