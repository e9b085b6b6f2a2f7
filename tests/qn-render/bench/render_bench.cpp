// Effect passes at full frame size through Kit::pass_view into each working
// format, read back after every frame, against the same arithmetic on the
// CPU in the same run. Prints passes per second, the frame time with
// read-back and the pool's created count after each frame (flat after the
// first one). The 8-bit result must equal the CPU's byte for byte.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "color/precision.h"
#include "cpu_reference.h"
#include "fx/kit.h"
#include "fx/read.h"

namespace {

using namespace qn::render;
using Clock = std::chrono::steady_clock;

// main stores the body under this number before it builds the Kit, and run_format's PipeKey asks
// for the same number, so the two must agree.
constexpr std::uint32_t kind = 1;
constexpr int passes_per_frame = 4;

// A 3 × 3 matrix plus offset on 8-bit codes, rounded to even and clamped.
constexpr const char* body = R"(
vec4 fx(vec4 c, ivec2 p) {
    vec3 v = roundEven(c.rgb * 255.0);
    precise float r = ((u.k[0].x * v.r + u.k[0].y * v.g) + u.k[0].z * v.b) + u.k[3].x;
    precise float g = ((u.k[1].x * v.r + u.k[1].y * v.g) + u.k[1].z * v.b) + u.k[3].y;
    precise float b = ((u.k[2].x * v.r + u.k[2].y * v.g) + u.k[2].z * v.b) + u.k[3].z;
    return vec4(clamp(roundEven(vec3(r, g, b)), 0.0, 255.0) / 255.0, c.a);
}
)";

// Each row sums to 1, so a grey moves only by the offset, which counts in 8-bit codes: grey 100
// goes to about 106, 97 and 102.5 before rounding.
constexpr float matrix[3][3] = {{0.90f, 0.08f, 0.02f}, {0.05f, 0.85f, 0.10f}, {0.03f, 0.12f, 0.85f}};
constexpr float offset[3] = {6.0f, -3.0f, 2.5f};

// These wrappers narrow the helpers' results to float, so that the CPU side carries float from
// step to step.
float dec1(float c) { return float(testing::dec1(c)); }
float enc1(float l) { return float(testing::enc1(l)); }
float q16(float x) { return float(testing::nearest_half(x)); }

// One pass on one working pixel: read_code, the body, write_code.
void cpu_pass(float* px, Precision precision) {
    // Code8 pixels hold codes directly; the other two forms hold linear light multiplied by alpha
    // and are converted on the way in and out.
    const bool code = precision == Precision::Code8;
    float c[3];
    const float a = px[3];
    // Alpha is divided out before encoding. Zero alpha gives 0 instead of a division by zero, and
    // the clamp keeps the code in 0…1.
    for (int k = 0; k < 3; ++k) c[k] = code ? px[k] : enc1(std::clamp(a > 0 ? px[k] / a : 0.0f, 0.0f, 1.0f));
    float v[3];
    // In the default rounding mode nearbyint takes ties to even, like the shader's roundEven: 2.5
    // becomes 2, where std::round would give 3. All three channels are read before px is
    // overwritten below.
    for (int k = 0; k < 3; ++k) v[k] = std::nearbyint(c[k] * 255.0f);
    for (int k = 0; k < 3; ++k) {
        // The brackets repeat the shader's order of additions. Another order can change the last
        // bit, and near a tie that changes the rounded code.
        const float m = ((matrix[k][0] * v[0] + matrix[k][1] * v[1]) + matrix[k][2] * v[2]) + offset[k];
        const float out = std::clamp(std::nearbyint(m), 0.0f, 255.0f) / 255.0f;
        px[k] = code ? out : dec1(out) * a;
        // Rounded after each pass, not once at the end, because the next pass reads what a
        // half-float target can hold.
        if (precision == Precision::Half) px[k] = q16(px[k]);
    }
}

// Row r of the matrix fills words 4r to 4r + 2, which the body reads as u.k[r].xyz, and the
// offsets fill words 12 to 14, its u.k[3].xyz. Moving a word here means changing the body too.
Uniforms uniforms(std::uint32_t w, std::uint32_t h, Precision precision) {
    Uniforms u{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) u[r * 4 + c] = matrix[r][c];
        u[12 + r] = offset[r];
    }
    u[44] = float(w);
    u[45] = float(h);
    u[47] = work_mode(precision, false);
    return u;
}

// The source picture in the working form: codes, or linear premultiplied.
std::vector<float> source_pixels(std::uint32_t w, std::uint32_t h, Precision precision) {
    // Widened to size_t before multiplying, so the count is not computed in 32 bits.
    std::vector<float> px(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            float* p = &px[(std::size_t{y} * w + x) * 4];
            // Integer division makes each value a whole code before it is scaled: x = 960 of 1920
            // gives 127, not 127.5. Alpha runs from 128 to 255, so no source pixel is transparent.
            const float code[4] = {float((x * 255) / w) / 255.0f, float((y * 255) / h) / 255.0f,
                                   float((x + y) % 256) / 255.0f, float(128 + (x * y) % 128) / 255.0f};
            for (int k = 0; k < 3; ++k) p[k] = precision == Precision::Code8 ? code[k] : dec1(code[k]) * code[3];
            p[3] = code[3];
            // Alpha is rounded too, after the colours were multiplied by it. The CPU run then
            // starts from the same half values that are uploaded to the GPU.
            if (precision == Precision::Half) {
                for (int k = 0; k < 4; ++k) p[k] = q16(p[k]);
            }
        }
    }
    return px;
}

std::vector<std::byte> texel_bytes(const std::vector<float>& px, TextureFormat format) {
    std::vector<std::byte> out;
    for (float v : px) {
        if (format == TextureFormat::Rgba8Unorm) {
            // Rounded rather than truncated, since code / 255 × 255 can land just below the whole
            // number in float.
            out.push_back(std::byte(std::lround(v * 255.0f)));
        } else if (format == TextureFormat::Rgba16Float) {
            const std::uint16_t h = testing::half_bits(v);
            out.push_back(std::byte(h & 255));
            out.push_back(std::byte(h >> 8));
        } else {
            std::byte b[4];
            std::memcpy(b, &v, 4);
            out.insert(out.end(), b, b + 4);
        }
    }
    return out;
}

// The index i counts channel values, not bytes, so it matches the index into the CPU's float
// vector.
float read_value(const std::vector<std::uint8_t>& bytes, std::size_t i, TextureFormat format) {
    if (format == TextureFormat::Rgba8Unorm) return float(bytes[i]) / 255.0f;
    // Low byte first, as texel_bytes writes it: bytes 0x00, 0x3C give 0x3C00, which is 1.0.
    if (format == TextureFormat::Rgba16Float) return testing::half_to_float(std::uint16_t(bytes[i * 2] | bytes[i * 2 + 1] << 8));
    float v = 0;
    std::memcpy(&v, &bytes[i * 4], 4);
    return v;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Returns false when the 8-bit result differs from the CPU's.
bool run_format(const Gpu& gpu, Kit& kit, Precision precision, std::uint32_t w, std::uint32_t h, int frames) {
    const TextureFormat format = working_format(precision);
    const auto source = source_pixels(w, h, precision);
    const auto bytes = texel_bytes(source, format);
    Texture input = gpu.device.create_texture(
        TextureDesc{"qn-bench-src", w, h, format, TextureUsage::TEXTURE_BINDING | TextureUsage::COPY_DST});
    gpu.queue.write_texture({input, 0, 0}, bytes, {0, w * bytes_per_texel(format), h}, {w, h});
    const Uniforms u = uniforms(w, h, precision);
    const PipeKey key{"fs", format, kind};
    // A target is drawn to, then sampled by the next pass, and the last one is copied out for the
    // read-back.
    constexpr std::uint32_t usage = TextureUsage::TEXTURE_BINDING | TextureUsage::RENDER_ATTACHMENT | TextureUsage::COPY_SRC;

    // The pool outlives the frames while each Res lasts for one, so later frames can take the
    // textures that earlier ones gave back.
    Pool pool;
    double render_ms = 0, frame_ms = 0;
    std::string created;
    std::vector<std::uint8_t> last;
    for (int frame = 0; frame < frames; ++frame) {
        const auto start = Clock::now();
        Res res(pool);
        CommandEncoder encoder = gpu.device.create_command_encoder("qn-bench");
        Texture current = input;
        for (int pass = 0; pass < passes_per_frame; ++pass) {
            // The new target is taken while current is still held, so a pass does not draw into
            // the texture it samples.
            Texture next = res.tex(gpu, w, h, format, usage, "qn-work");
            if (auto recorded = kit.pass_view(gpu, encoder, key, current, u, {}, {}, {}, next, res); !recorded) {
                std::fprintf(stderr, "pass: %s\n", recorded.error().c_str());
                return false;
            }
            // The input was made by the device, not taken from the pool, so it must not be
            // released into it.
            if (current != input) res.release(current);
            current = next;
        }
        gpu.queue.submit({encoder.finish()});
        // Without this wait render_ms would cover only recording and submitting, not the GPU's
        // work.
        if (auto polled = gpu.device.poll(Poll::wait()); !polled) {
            std::fprintf(stderr, "poll: %s\n", polled.error().c_str());
            return false;
        }
        render_ms += ms_since(start);
        auto read = read_texture_blocking(gpu, current, bytes_per_texel(format));
        if (!read) {
            std::fprintf(stderr, "%s\n", read.error().c_str());
            return false;
        }
        last = std::move(*read);
        // Comes after the read-back, because current is still one of this frame's pool textures
        // until then.
        finish_frame(res);
        frame_ms += ms_since(start);
        created += (created.empty() ? "" : " ") + std::to_string(pool.created());
    }

    // The CPU does one frame's worth of passes in place on a copy, whatever the number of GPU
    // frames, so its rate below is not multiplied by frames.
    auto cpu = source;
    const auto cpu_start = Clock::now();
    for (int pass = 0; pass < passes_per_frame; ++pass) {
        for (std::size_t i = 0; i < cpu.size(); i += 4) cpu_pass(&cpu[i], precision);
    }
    const double cpu_ms = ms_since(cpu_start);

    double deviation = 0;
    for (std::size_t i = 0; i < cpu.size(); ++i) {
        // Goes through a whole code and the same division by 255 as read_value, so equal codes
        // differ by exactly zero.
        const float expected = format == TextureFormat::Rgba8Unorm ? std::round(cpu[i] * 255.0f) / 255.0f : cpu[i];
        deviation = std::max(deviation, double(std::fabs(read_value(last, i, format) - expected)));
    }
    std::printf("%-11s %u×%u, %d passes a frame, %d frames: GPU %.1f passes/s, frame with read-back %.1f ms; "
                "CPU %.1f passes/s; pool created after each frame: %s; largest |GPU − CPU| %.3g\n",
                std::string(format_name(format)).c_str(), w, h, passes_per_frame, frames,
                passes_per_frame * frames / (render_ms / 1000.0), frame_ms / frames,
                passes_per_frame / (cpu_ms / 1000.0), created.c_str(), deviation);
    // The two float formats are only reported; their deviation does not fail the run.
    return format != TextureFormat::Rgba8Unorm || deviation == 0;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 2;
    std::uint32_t w = 1920, h = 1080;
    // Arguments are taken in pairs, so a last flag without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        // At least one frame must run, since the comparison indexes the pixels read back from the
        // last one.
        if (flag == "--frames") frames = std::max(1, std::atoi(argv[i + 1]));
        // Text that does not parse keeps the defaults; "1280" alone changes the width and leaves
        // the height.
        if (flag == "--size") std::sscanf(argv[i + 1], "%ux%u", &w, &h);
    }
    auto gpu = gpu_open();
    if (!gpu) {
        std::fprintf(stderr, "%s\n", gpu.error().c_str());
        return 1;
    }
    std::printf("adapter: %s\n", gpu->adapter.info().name.c_str());
    ShaderPieces pieces = ShaderPieces::builtin();
    pieces.bodies[kind] = body;
    bool exact = true;
    const auto result = engine_guard([&]() -> Result<void> {
        Kit kit(*gpu, pieces);
        for (Precision precision : {Precision::Code8, Precision::Half, Precision::Full}) {
            // run_format stands left of &&, so the remaining formats still run after one has
            // failed.
            exact = run_format(*gpu, kit, precision, w, h, frames) && exact;
        }
        return {};
    });
    if (!result) {
        std::fprintf(stderr, "engine: %s\n", result.error().c_str());
        return 1;
    }
    if (!exact) std::fprintf(stderr, "the 8-bit result differs from the CPU's\n");
    return exact ? 0 : 1;
}
