#pragma once
// The ONNX Runtime package that the model catalogue pins for its Linux
// runtime library, fetched by the npm client into the cache
// (scripts/install-deps); QN_ORT_TARBALL may name another copy.
#include <cstdlib>
#include <filesystem>

namespace qn::testing {

inline std::filesystem::path runtime_package() {
    if (const char* named = std::getenv("QN_ORT_TARBALL"); named != nullptr && *named != '\0') return named;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::filesystem::path base =
        cache != nullptr && *cache != '\0' ? std::filesystem::path(cache) : std::filesystem::path(std::getenv("HOME")) / ".cache";
    return base / "qn-veduzade" / "onnxruntime-node-1.30.0.tgz";
}

// The library's members in the package, by processor.
inline constexpr const char* kRuntimeMemberX64 = "package/bin/napi-v6/linux/x64/libonnxruntime.so.1";
inline constexpr const char* kRuntimeMemberArm64 = "package/bin/napi-v6/linux/arm64/libonnxruntime.so.1";

}  // namespace qn::testing
