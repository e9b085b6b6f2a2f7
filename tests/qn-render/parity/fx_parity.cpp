// Draws compiled frames of the effect parity run one by one, for looking
// into a case without an export. Every "<case>.qncf" of the folder (the
// end-to-end run writes them with QN_PARITY_FRAMES) is a compiled frame
// whose passes read the case's input picture through the source handle
// `input_handle`; "<case>.in" holds that picture (RGBA, of the size the
// frame places it at). The frame is drawn by the render engine and its final
// target written to "<case>.out" as RGBA bytes (codes rounded half to even,
// clamped to 0..255); a case that fails writes "<case>.err" with the
// engine's text instead. One line per case on stdout. `--check <folder>`
// first writes a small case of its own (an inverting lookup) and fails
// unless the engine inverts it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comp/comp.h"
#include "comp/readout.h"
#include "core/fault.h"

namespace {

using namespace qn::render;
namespace fs = std::filesystem;

// The handle the interface's effect runs read their input by (FX_INPUT there).
constexpr std::uint32_t input_handle = 0xfffffffe;

std::optional<std::vector<std::uint8_t>> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool write_all(const fs::path& path, const void* data, std::size_t size) {
    const fs::path part = path.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size))) return false;
    }
    std::error_code ec;
    fs::rename(part, path, ec);
    return !ec;
}

// The final target's f32 codes as bytes.
std::vector<std::uint8_t> to_bytes(const std::vector<std::uint8_t>& codes) {
    std::vector<std::uint8_t> out(codes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        float v;
        std::memcpy(&v, codes.data() + i * 4, 4);
        out[i] = static_cast<std::uint8_t>(std::clamp(std::nearbyint(std::isfinite(v) ? v : 0.0f), 0.0f, 255.0f));
    }
    return out;
}

// The input's size: the target the pass reading it places it into (a packer may grow the frame beyond it).
std::pair<std::uint32_t, std::uint32_t> input_size(const CompiledFrame& frame) {
    for (const Seg& seg : frame.segs)
        for (const FxOp& op : seg.passes)
            if (op.src_handle == input_handle && op.out_w && op.out_h) return {op.out_w, op.out_h};
    return {frame.w, frame.h};
}

Result<std::vector<std::uint8_t>> draw_case(const Gpu& gpu, Kit& kit, Comp& comp, const fs::path& frame_file) {
    const auto body = read_all(frame_file);
    if (!body) return fail("кадр не читается");
    auto frame = decode_frame(*body);
    if (!frame) return fail(frame.error());
    fs::path in_file = frame_file;
    in_file.replace_extension(".in");
    const auto input = read_all(in_file);
    if (!input) return fail("вход не читается");
    const auto [w, h] = input_size(*frame);
    if (auto put = comp.put_rgba(gpu, input_handle, w, h, *input); !put) return fail(put.error());
    auto codes = render_frame_codes(gpu, kit, comp, *frame);
    drop_source(comp, input_handle);
    if (!codes) return fail(codes.error());
    return to_bytes(*codes);
}

// The engine of the run; a fault ends a device for good, so the next case opens a new one.
struct Engine {
    std::optional<Gpu> gpu;
    std::optional<Kit> kit;
    std::optional<Comp> comp;

    Result<void> open() {
        if (gpu) return {};
        auto opened = engine_guard([&]() -> Result<void> {
            auto g = gpu_open();
            if (!g) return fail(g.error());
            gpu.emplace(std::move(*g));
            kit.emplace(*gpu);
            comp.emplace();
            return {};
        });
        if (!opened) close();
        return opened;
    }

    void close() {
        comp.reset();
        kit.reset();
        gpu.reset();
    }
};

// One case; false when the engine could not be opened at all.
bool run_case(Engine& engine, const fs::path& frame_file) {
    const std::string name = frame_file.stem().string();
    fs::path out = frame_file;
    fs::path err = frame_file;
    out.replace_extension(".out");
    err.replace_extension(".err");
    if (auto opened = engine.open(); !opened) {
        std::fprintf(stderr, "нет GPU: %s\n", opened.error().c_str());
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    auto drawn = engine_guard([&] { return draw_case(*engine.gpu, *engine.kit, *engine.comp, frame_file); });
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!drawn) {
        write_all(err, drawn.error().data(), drawn.error().size());
        std::printf("%s error %s\n", name.c_str(), drawn.error().c_str());
        // A fault leaves the device throwing at every later call; the next case opens a fresh one.
        engine.close();
        return true;
    }
    write_all(out, drawn->data(), drawn->size());
    std::printf("%s ok %.2f ms\n", name.c_str(), ms);
    return true;
}

// A 3 × 2 picture through one inverting lookup pass: the frame the check writes and the bytes it must give.
bool write_check(const fs::path& dir, std::vector<std::uint8_t>& want) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    constexpr std::uint32_t w = 3, h = 2;
    std::vector<std::uint8_t> in(w * h * 4);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 20);
    want = in;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (i % 4 != 3) want[i] = static_cast<std::uint8_t>(255 - want[i]);
    // meta: version, w, h, precision, frame, stage8, background, segments; one ops segment of two passes.
    std::vector<std::uint32_t> meta = {frame_version, w, h, 0, 0, 1, 0, 0, 0, 0, 1, 0, w, h, 0, 0, 0, 0, 0, 2};
    const std::vector<std::uint32_t> place = {37, 0, 0, 0, 0, 0, 0, w, h, 0, input_handle};
    const std::vector<std::uint32_t> lookup = {24, 4 * 256 / table_row + 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    meta.insert(meta.end(), place.begin(), place.end());
    meta.insert(meta.end(), lookup.begin(), lookup.end());
    std::vector<float> uni(2 * uni_per_pass, 0.0f);
    uni[0] = 2;                                  // placed into a w × h target as it is
    uni[40] = 1;                                 // 8-bit stage
    uni[uni_per_pass + 0] = uni[uni_per_pass + 1] = uni[uni_per_pass + 2] = 1;  // red, green, blue
    uni[uni_per_pass + 40] = 1;
    std::vector<float> table(static_cast<std::size_t>(lookup[1]) * table_row, 0.0f);
    for (int c = 0; c < 4; ++c)
        for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(c * 256 + v)] = static_cast<float>(255 - v);
    std::vector<std::uint8_t> body = {'Q', 'N', 'C', 'F', '1'};
    const auto section = [&](const void* data, std::size_t bytes) {
        const auto n = static_cast<std::uint32_t>(bytes);
        for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
        const auto* p = static_cast<const std::uint8_t*>(data);
        body.insert(body.end(), p, p + bytes);
    };
    section(meta.data(), meta.size() * 4);
    section(uni.data(), uni.size() * 4);
    section(table.data(), table.size() * 4);
    section(nullptr, 0);
    return write_all(dir / "check.qncf", body.data(), body.size()) && write_all(dir / "check.in", in.data(), in.size());
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: qn_fx_parity [--check] <folder>\n");
        return 2;
    }
    const fs::path dir = argv[argc - 1];
    std::vector<std::uint8_t> want;
    if (check && !write_check(dir, want)) {
        std::fprintf(stderr, "не записан случай проверки в %s\n", dir.c_str());
        return 1;
    }
    std::vector<fs::path> frames;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().extension() == ".qncf") frames.push_back(entry.path());
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    std::sort(frames.begin(), frames.end());
    Engine engine;
    for (const auto& frame : frames)
        if (!run_case(engine, frame)) return 1;
    if (!check) return 0;
    const auto got = read_all(dir / "check.out");
    if (!got || *got != want) {
        std::fprintf(stderr, "проверка: движок не обратил цвета\n");
        return 1;
    }
    return 0;
}
