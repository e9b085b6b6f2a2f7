#pragma once
// What the image task tests and their benchmark share, without a test
// framework: the real runtime library out of its pinned package and the small
// generated models (both made once and kept in the build folder, since every
// test runs in a process of its own), and pictures with PNG files written by
// a small encoder of the tests' own.
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ai/image/ort.h"
#include "ai/image/png_codec.h"
#include "base/base64.h"
#include "base/error.h"
#include "base/process.h"
#include "common/file_bytes.h"
#include "common/ort_package.h"

namespace qn::ai::testing {

namespace fs = std::filesystem;

// Before any test or benchmark starts a thread: the runtime reports nothing to its maker.
inline const bool kRuntimeQuiet = (keep_runtime_from_reporting(), true);

inline fs::path cache_root() { return fs::path(QN_BINARY_DIR) / "tests" / "ai-image"; }

inline base::Result<void> ran_ok(const std::string& program, const std::vector<std::string>& args,
                                 std::chrono::minutes limit = std::chrono::minutes(2)) {
    base::ProcessSpec spec;
    spec.program = program;
    spec.args = args;
    auto ran = base::run(spec, limit);
    if (!ran) return base::fail(program + ": " + ran.error().message);
    if (!ran->status.success()) return base::fail(program + " failed: " + ran->out + ran->err);
    return {};
}

// Makes `final` once: `make` fills a fresh folder beside it, which then
// takes the final name; a process that lost the race uses the winner's.
inline base::Result<fs::path> made_once(const fs::path& final,
                                        const std::function<base::Result<void>(const fs::path&)>& make) {
    if (fs::exists(final)) return final;
    fs::create_directories(final.parent_path());
    std::string pattern = (final.parent_path() / ".making-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return base::fail("mkdtemp " + pattern);
    const fs::path work = pattern;
    std::error_code ec;
    if (auto made = make(work); !made) {
        fs::remove_all(work, ec);
        return std::unexpected(made.error());
    }
    fs::rename(work, final, ec);
    if (ec) fs::remove_all(work, ec);
    return final;
}

// The package's libraries for this processor and for AArch64.
struct RuntimeFiles {
    fs::path x64;
    fs::path arm64;
};

inline base::Result<RuntimeFiles> find_runtime_files() {
    const fs::path package = qn::testing::runtime_package();
    if (!fs::exists(package)) return base::fail(package.string() + " is missing: scripts/install-deps fetches it");
    auto folder = made_once(cache_root() / "ort-1.30.0", [&](const fs::path& work) {
        return ran_ok("tar", {"-xzf", package.string(), "-C", work.string(), qn::testing::kRuntimeMemberX64,
                              qn::testing::kRuntimeMemberArm64});
    });
    if (!folder) return std::unexpected(folder.error());
    return RuntimeFiles{*folder / qn::testing::kRuntimeMemberX64, *folder / qn::testing::kRuntimeMemberArm64};
}

// A generated model (tests/ai/image/onnx_models.py), remade whenever its script changes.
inline base::Result<fs::path> find_model_file(const std::string& name) {
    const fs::path script = fs::path(QN_SOURCE_DIR) / "tests" / "ai" / "image" / "onnx_models.py";
    const auto key = std::hash<std::string>{}(qn::testing::read_file(script));
    auto folder = made_once(cache_root() / ("models-" + std::to_string(key)), [&](const fs::path& work) -> base::Result<void> {
        const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        auto made = ran_ok(python, {script.string(), work.string()});
        if (!made) return base::fail(made.error().message + " (python3-onnx is in scripts/debian-packages.txt)");
        return {};
    });
    if (!folder) return std::unexpected(folder.error());
    return *folder / (name + ".onnx");
}

// ---- pictures

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

inline Picture picture_of(std::uint32_t w, std::uint32_t h, const std::function<Rgba(std::uint32_t, std::uint32_t)>& at) {
    Picture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const Rgba c = at(x, y);
            std::uint8_t* q = p.rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
        }
    }
    return p;
}

inline Rgba pixel(const Picture& p, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* q = p.rgba.data() + (static_cast<std::size_t>(y) * p.width + x) * 4;
    return {q[0], q[1], q[2], q[3]};
}

inline Picture random_picture(std::uint32_t w, std::uint32_t h, unsigned seed, bool opaque = true) {
    std::mt19937 gen(seed);
    return picture_of(w, h, [&](std::uint32_t, std::uint32_t) {
        return Rgba{static_cast<std::uint8_t>(gen()), static_cast<std::uint8_t>(gen()), static_cast<std::uint8_t>(gen()),
                    opaque ? std::uint8_t{255} : static_cast<std::uint8_t>(gen())};
    });
}

// A PNG of the tests' own writing: colour type 0 grey, 2 RGB, 3 palette,
// 4 grey and alpha, 6 RGBA; `rows` holds the samples of each row as the
// type and depth lay them out (unfiltered); Adam7 interlacing when asked.
struct PngSpec {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 8;
    int colour = 6;
    std::vector<std::string> rows;
    std::string palette;       // PLTE
    std::string transparency;  // tRNS
    bool interlaced = false;
};

inline void png_chunk(std::string& out, const char* type, const std::string& body) {
    auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xff);
    };
    be32(static_cast<std::uint32_t>(body.size()));
    const std::string typed = std::string(type) + body;
    out += typed;
    be32(static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

inline std::string write_png(const PngSpec& spec) {
    const int channels = spec.colour == 0 || spec.colour == 3 ? 1 : spec.colour == 2 ? 3 : spec.colour == 4 ? 2 : 4;
    const int bits = channels * spec.depth;
    std::string raw;
    if (!spec.interlaced) {
        for (const auto& row : spec.rows) raw += '\0' + row;
    } else {
        // Passes of Adam7: (x start, y start, x step, y step); whole pixels of 8 bits or more only.
        const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        const std::size_t px = static_cast<std::size_t>(bits / 8);
        for (const auto& p : passes) {
            for (std::uint32_t y = static_cast<std::uint32_t>(p[1]); y < spec.height; y += static_cast<std::uint32_t>(p[3])) {
                std::string row;
                for (std::uint32_t x = static_cast<std::uint32_t>(p[0]); x < spec.width; x += static_cast<std::uint32_t>(p[2])) {
                    row += spec.rows[y].substr(x * px, px);
                }
                if (!row.empty()) raw += '\0' + row;
            }
        }
    }
    uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    ::compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 1);
    packed.resize(size);
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    for (std::uint32_t v : {spec.width, spec.height}) {
        for (int s = 24; s >= 0; s -= 8) header += static_cast<char>((v >> s) & 0xff);
    }
    header += static_cast<char>(spec.depth);
    header += static_cast<char>(spec.colour);
    header += std::string("\0\0", 2);
    header += static_cast<char>(spec.interlaced ? 1 : 0);
    png_chunk(out, "IHDR", header);
    if (!spec.palette.empty()) png_chunk(out, "PLTE", spec.palette);
    if (!spec.transparency.empty()) png_chunk(out, "tRNS", spec.transparency);
    png_chunk(out, "IDAT", packed);
    png_chunk(out, "IEND", "");
    return out;
}

// An 8-bit RGBA PNG of the picture.
inline std::string png_of(const Picture& p) {
    PngSpec spec{p.width, p.height, 8, 6, {}, "", "", false};
    const std::size_t stride = static_cast<std::size_t>(p.width) * 4;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        spec.rows.emplace_back(reinterpret_cast<const char*>(p.rgba.data()) + y * stride, stride);
    }
    return write_png(spec);
}

inline std::string b64(const std::string& bytes) { return base::base64::encode(bytes); }

}  // namespace qn::ai::testing
