#pragma once
// The GPU of the render engine's tests: lavapipe (or whatever the machine
// has) under the Khronos validation layer. A test fails on any message the
// layer reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/gpu.h"
#include "cpu_reference.h"
#include "fx/kit.h"
#include "fx/read.h"

namespace qn::render::testing {

// One validated Gpu for the whole test program.
const Gpu& shared_gpu();
// A Gpu of its own, for tests that fault their device.
Gpu fresh_gpu();

// Checks after each test that the validation layer stayed silent.
class GpuTest : public ::testing::Test {
protected:
    void TearDown() override;
    void expect_silent(const Gpu& gpu);
};

template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& values) {
    return std::as_bytes(std::span<const T>(values));
}

Texture upload(const Gpu& gpu, std::uint32_t width, std::uint32_t height, TextureFormat format, std::uint32_t usage,
               std::span<const std::byte> texels, const std::string& label = "qn-test");
std::vector<std::uint8_t> read_bytes(const Gpu& gpu, const Texture& texture);
// Rgba32Float, Rgba16Float (widened exactly), R32Float and Rgba8Unorm (as codes) texels as floats.
std::vector<float> read_floats(const Gpu& gpu, const Texture& texture);

// A compute pass that copies the first vector of a uniform buffer into a
// new 1 × 1 Rgba32Float texture, to see what the buffer holds.
class UniformProbe {
public:
    explicit UniformProbe(const Gpu& gpu);
    Texture submit(const Gpu& gpu, const Buffer& uniform) const;

private:
    BindGroupLayout layout_;
    ComputePipeline pipeline_;
};

// The uniform block with k[11] = (width, height, 0, mode).
Uniforms uniforms_for(std::uint32_t width, std::uint32_t height, float mode);

// Pieces for test kinds: the built-in framework with the given bodies, and
// test entries in the family slots so that tests can call framework
// functions one by one ("fs_" entries over kinds 20 to 39 and 43 to 63).
ShaderPieces test_pieces(std::map<std::uint32_t, std::string> bodies, std::string family_entry = {});

// One pass of `kind` from `input` into a new target of `format`, submitted
// and read back as floats.
std::vector<float> run_pass(const Gpu& gpu, Kit& kit, Pool& pool, const PipeKey& key, const Texture& input,
                            const Uniforms& uniforms, std::uint32_t width, std::uint32_t height,
                            const Texture& table = {}, const Texture& aux = {});

// A raw intermediate (Rgba32Float code values) read back through one plain
// copy of kind 20; the kit must hold the built-in copy body.
std::vector<float> raw_codes(const Gpu& gpu, Kit& kit, Pool& pool, const Texture& raw);

}  // namespace qn::render::testing
