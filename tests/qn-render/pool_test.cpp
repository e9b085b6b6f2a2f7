// The resource pool and the frame's resources.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu_fixture.h"
#include "pool/purge.h"

namespace qn::render {
namespace {

using testing::shared_gpu;

// Both masks allow rendering, so a texture taken with either can be a target. They differ so that
// a test can change the usage alone while size and format stay the same.
constexpr std::uint32_t working = TextureUsage::TEXTURE_BINDING | TextureUsage::RENDER_ATTACHMENT;  // 20
constexpr std::uint32_t output = TextureUsage::COPY_SRC | TextureUsage::RENDER_ATTACHMENT;         // 17

// GoogleTest builds a new fixture object for each test, so every test starts with an empty pool
// and its created and reused counts at zero, while the GPU comes from shared_gpu().
class PoolTest : public testing::GpuTest {
protected:
    const Gpu& gpu = shared_gpu();
    Pool pool;

    // Hands out a texture without giving it back. It becomes available for reuse only once a test
    // calls put or a frame returns it. The default format takes 8 bytes per texel, which the byte
    // counts below rely on.
    Texture take(std::uint32_t w, std::uint32_t h, std::uint32_t usage = working,
                 TextureFormat format = TextureFormat::Rgba16Float) {
        return pool.texture(gpu, w, h, format, usage, "qn-test");
    }
};

TEST_F(PoolTest, AZeroSizedRequestIsOneByOneAndIsReused) {
    Texture first = take(0, 0);
    EXPECT_EQ(first.width(), 1u);
    EXPECT_EQ(first.height(), 1u);
    pool.put(first);
    // The request for 1 by 1 must find the texture made for 0 by 0, so the size is raised to one
    // before the pool looks for a match, not merely when the texture is created.
    Texture again = take(1, 1);
    EXPECT_EQ(again, first);
    EXPECT_EQ(pool.created(), 1u);
    EXPECT_EQ(pool.reused(), 1u);
}

TEST_F(PoolTest, KeysShareOnlyWhenFormatSizeAndUsageAllMatch) {
    Texture a = take(8, 8, working);
    pool.put(a);
    struct Case {
        std::uint32_t w, h, usage;
        TextureFormat format;
    };
    // Each case differs from the idle texture in one property: usage, then height, then format.
    // None may receive it, and the take after the loop shows that it was still waiting.
    for (const Case& c : {Case{8, 8, output, TextureFormat::Rgba16Float}, Case{8, 4, working, TextureFormat::Rgba16Float},
                          Case{8, 8, working, TextureFormat::Rgba32Float}}) {
        EXPECT_FALSE(take(c.w, c.h, c.usage, c.format) == a);
    }
    EXPECT_EQ(take(8, 8, working), a);
}

TEST_F(PoolTest, TheLastReturnedTextureComesFirst) {
    Texture older = take(4, 4);
    Texture newer = take(4, 4);
    pool.put(older);
    pool.put(newer);
    // The idle textures come back last in, first out. Both takes are served from the pool, so the
    // created count stays at 2.
    EXPECT_EQ(take(4, 4), newer);
    EXPECT_EQ(take(4, 4), older);
    EXPECT_EQ(pool.created(), 2u);
}

TEST_F(PoolTest, TextureBytesCountByFormatAndRestartAfterPurge) {
    // The three results are dropped without put and still count, because the total grows when a
    // texture is created: 6 texels times 16, 8 and 4 bytes is 168.
    take(2, 3, working, TextureFormat::Rgba32Float);
    take(2, 3, working, TextureFormat::Rgba16Float);
    take(2, 3, working, TextureFormat::Rgba8Unorm);
    EXPECT_EQ(pool.texture_bytes(), 6u * (16 + 8 + 4));
    Texture kept = take(5, 5);
    pool.put(kept);
    pool.purge();
    EXPECT_EQ(pool.texture_bytes(), 0u);
    EXPECT_FALSE(take(5, 5) == kept) << "purged textures are not handed out";
    // A purge restarts the byte total but not the created count: three textures, the kept one and
    // the one made after the purge give 5, while the bytes cover only the last, 25 texels of 8
    // bytes.
    EXPECT_EQ(pool.created(), 5u);
    EXPECT_EQ(pool.texture_bytes(), 25u * 8);
}

// Makes 48 floats, 192 bytes, of which only the first varies, so a probe that reads element 0 can
// tell two blocks apart.
std::vector<std::byte> block_with(float first) {
    std::vector<float> floats(48, 0.0f);
    floats[0] = first;
    std::vector<std::byte> bytes(floats.size() * 4);
    std::memcpy(bytes.data(), floats.data(), bytes.size());
    return bytes;
}

TEST_F(PoolTest, UniformBuffersAreReusedByLengthAndOverwritten) {
    testing::UniformProbe probe(gpu);
    Res frame(pool);
    Buffer first = pool.uniform(gpu, block_with(3.0f));
    // A buffer taken straight from the pool has to be listed in the frame by hand, since
    // finish_frame returns what the frame's taken lists hold.
    frame.taken.uniforms.push_back(first);
    Texture seen_first = probe.submit(gpu, first);
    finish_frame(frame);

    Buffer again = pool.uniform(gpu, block_with(-2.5f));
    EXPECT_EQ(again, first);
    Texture seen_again = probe.submit(gpu, again);
    // Both reads come after the buffer was overwritten, so finding 3.0 here shows that the first
    // submission used the old bytes even though its buffer was already reused.
    EXPECT_EQ(testing::read_floats(gpu, seen_first)[0], 3.0f);
    EXPECT_EQ(testing::read_floats(gpu, seen_again)[0], -2.5f);

    // 176 bytes would fit into a 192-byte buffer, but the match is on the exact length, so a
    // second buffer is created.
    Buffer shorter = pool.uniform(gpu, std::vector<std::byte>(176));
    EXPECT_FALSE(shorter == first);
    EXPECT_EQ(shorter.size(), 176u);
    EXPECT_EQ(pool.created(), 2u);
    EXPECT_EQ(pool.reused(), 1u);
}

TEST_F(PoolTest, StorageBuffersAreReusedBySize) {
    Res frame(pool);
    Buffer a = pool.storage(gpu, 4096);
    EXPECT_EQ(a.usage(), BufferUsage::STORAGE);
    frame.taken.storage.push_back(a);
    finish_frame(frame);
    EXPECT_EQ(pool.storage(gpu, 4096), a);
    EXPECT_FALSE(pool.storage(gpu, 4096) == a);
}

TEST_F(PoolTest, ReleaseReturnsOnlyTheFramesOwnTargets) {
    Res frame(pool);
    Texture own = frame.tex(gpu, 4, 4, TextureFormat::Rgba16Float, working, "qn-work");
    Texture other = frame.tex(gpu, 4, 4, TextureFormat::Rgba16Float, working, "qn-work");
    // This one is taken from the pool directly, so the frame has no record of it, though its size,
    // format and usage equal those of the frame's own targets.
    Texture foreign = take(4, 4);
    frame.release(foreign);
    EXPECT_EQ(frame.taken.targets.size(), 2u);
    frame.release(own);
    ASSERT_EQ(frame.taken.targets.size(), 1u);
    EXPECT_EQ(frame.taken.targets[0], other);
    EXPECT_EQ(take(4, 4), own) << "released at once";
    // The previous take emptied the pool of 4 by 4 textures again. Had the release put the foreign
    // one in, it would come out here.
    EXPECT_FALSE(take(4, 4) == foreign) << "a foreign texture never entered the pool";
}

TEST_F(PoolTest, FinishFrameGivesEverythingBackAndDropsKeptResults) {
    TextureMap sources;
    Res frame(pool, &sources);
    Texture target = frame.tex(gpu, 2, 2, TextureFormat::Rgba32Float, working, "qn-work");
    // The same texture is now both a taken target and a kept result. Finishing must clear both
    // lists, or a later lookup could find a texture that another frame is drawing into.
    frame.kept[1u << 30] = target;
    frame.taken.uniforms.push_back(pool.uniform(gpu, block_with(1.0f)));
    finish_frame(frame);
    EXPECT_TRUE(frame.taken.targets.empty());
    EXPECT_TRUE(frame.taken.uniforms.empty());
    EXPECT_TRUE(frame.kept.empty());
    EXPECT_EQ(take(2, 2, working, TextureFormat::Rgba32Float), target);
}

TEST_F(PoolTest, AFrameDroppedWithoutFinishingReturnsNothing) {
    Texture lost;
    {
        Res frame(pool);
        lost = frame.tex(gpu, 3, 3, TextureFormat::Rgba16Float, working, "qn-work");
    }
    // The lost texture has the very size, format and usage asked for here, so it would be handed
    // out if the frame's destructor returned its targets.
    EXPECT_FALSE(take(3, 3) == lost);
}

TEST_F(PoolTest, HandlesFindKeptResultsBeforeSources) {
    Texture kept = take(1, 1);
    Texture source = take(1, 1);
    Texture only_source = take(1, 1);
    TextureMap sources{{7, source}, {8, only_source}};
    Res frame(pool, &sources);
    frame.kept[7] = kept;
    EXPECT_EQ(frame.handle(7), kept);
    EXPECT_EQ(frame.handle(8), only_source);
    EXPECT_FALSE(frame.handle(9).has_value());
    // A frame built without a source map must report nothing found instead of reading through the
    // absent map.
    EXPECT_FALSE(Res(pool).handle(8).has_value()) << "a frame without sources";
}

TEST(InUse, TakingATakenMapIsAFault) {
    InUse<int> map("textures");
    {
        auto held = map.take();
        // The second take must happen while held is alive. Leaving the block gives the map back,
        // which is why the last take succeeds.
        EXPECT_THROW(map.take(), GpuFault);
    }
    EXPECT_NO_THROW(map.take());
}

TEST_F(PoolTest, PurgeAtTheEndReleasesInOrderAndPollsBeforeTheDevice) {
    std::vector<std::string> order;
    std::optional<Buffer> slot = pool.storage(gpu, 256);
    InUse<TextureMap> sources("sources");
    sources.take()->emplace(5, take(2, 2));
    // With the 2 by 2 source this leaves 320 bytes counted, so a total of zero later can only come
    // from the purge.
    pool.put(take(6, 6));
    gpu.queue.submit({});
    PurgeSteps steps;
    steps.drop_decoders = [&] { order.push_back("decoders"); };
    steps.readback_slot = &slot;
    steps.sources = &sources;
    steps.pool = &pool;
    // This callback looks at what the earlier steps left behind. Its own sources.take() would
    // throw if the purge still held the map at this point.
    steps.drop_comp_and_kit = [&] {
        order.push_back(slot ? "slot kept" : "slot gone");
        order.push_back(sources.take()->empty() ? "sources gone" : "sources kept");
        order.push_back(pool.texture_bytes() == 0 ? "pool purged" : "pool kept");
    };
    steps.gpu = &gpu;
    steps.drop_gpu = [&] {
        // A failed poll counts as busy, so the expected idle needs both a working device and a
        // queue that has finished by the time the GPU is dropped.
        order.push_back(gpu.device.poll(Poll::check()).value_or(false) ? "idle" : "busy");
    };
    gpu_export_pool_purge(steps);
    EXPECT_EQ(order, (std::vector<std::string>{"decoders", "slot gone", "sources gone", "pool purged", "idle"}));
}

}  // namespace
}  // namespace qn::render
