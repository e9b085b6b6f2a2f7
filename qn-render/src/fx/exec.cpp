/*
 * Turns a list of effect passes into fragment and compute work recorded on one command encoder,
 * and returns the texture holding the result. encode_ops_ws drives a Chain: prepare scans the
 * whole list first, run then records the passes in order, and finish hands over the picture. A
 * fragment pass reads the working texture or a numbered slot and draws into a newly requested
 * target, which then replaces the old one. Compute passes share one blur buffer, and kind 42 puts
 * its output in a slot. Slots below first_kept_slot end with the Chain; the others sit in Res and
 * outlast it.
 */
#include "fx/exec.h"

#include <fmt/format.h>

#include <cstring>
#include <limits>
#include <set>

#include "fx/kinds.h"

namespace qn::render {

namespace {

constexpr std::uint32_t upload_usage = TextureUsage::COPY_DST | TextureUsage::TEXTURE_BINDING;
constexpr std::uint32_t store_usage = work_usage | TextureUsage::STORAGE_BINDING;

// A float as an unsigned integer, fractions dropped, saturating at both ends
// (NaN counts as 0).
template <class U>
U saturating(float value) {
    // Written as a negated comparison so that NaN, for which every ordering test is false, lands
    // here together with zero and negatives.
    if (!(value > 0.0f)) return 0;
    // Casting an out-of-range float to an integer is undefined, so the limit is tested first. For
    // 64 bits the maximum rounds up to 2^64 as a double, and floats below that still fit.
    if (static_cast<double>(value) >= static_cast<double>(std::numeric_limits<U>::max())) {
        return std::numeric_limits<U>::max();
    }
    return static_cast<U>(value);
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t out = 0;
    return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

// Division rounded up, so a partly filled last group still runs: 1081 items in groups of 8 give
// (1081 + 7) / 8 = 136. A count of 0 gives 0 groups.
std::uint32_t groups_of(std::uint64_t count, std::uint64_t size) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((count + size - 1) / size, 0xFFFF'FFFFu));
}

// The padded frame of a kind-40 pass is W'·H' elements of 16 bytes; a
// product too large for 64 bits saturates and fails the limit check.
std::uint64_t blur_bytes(const FxOp& op) {
    // A side below 1, or NaN, counts as 1, so a kind-40 pass needs at least 16 bytes and prepare
    // can read a size of 0 as "no such pass". Sides of 1984 and 1144 give 36315136 bytes.
    const auto side = [](float v) { return saturating<std::uint64_t>(v >= 1.0f ? v : 1.0f); };
    return saturating_mul(saturating_mul(side(op.uni[0]), side(op.uni[1])), 16);
}

const char* entry_of(std::uint32_t kind) {
    switch (kind) {
        case 40: return "cs_rows";
        case 41: return "cs_cols";
        default: return "cs_out";
    }
}

bool can_compute(const Kit& kit, const Gpu& gpu) { return kit.compute_check ? kit.compute_check(gpu) : compute_ok(gpu); }

// One layout and one module serve all the compute entries. The binding numbers here must match the
// bind group made in run_compute, and the storage texture's format must match the Rgba32Float
// slots that kind 42 writes.
Cs build_compute(const Gpu& gpu, std::string source) {
    Cs cs;
    BindGroupLayoutDesc layout;
    layout.label = "qn-fx-cs";
    layout.entries = {
        {0, ShaderStage::COMPUTE, BindingKind::SampledFloat},
        {1, ShaderStage::COMPUTE, BindingKind::UniformBuffer},
        {2, ShaderStage::COMPUTE, BindingKind::StorageBuffer},
        {3, ShaderStage::COMPUTE, BindingKind::StorageTextureWrite, TextureFormat::Rgba32Float},
    };
    cs.layout = gpu.device.create_bind_group_layout(layout);
    cs.pipeline_layout = gpu.device.create_pipeline_layout(PipelineLayoutDesc{"qn-fx-cs", {cs.layout}});
    cs.module = gpu.device.create_shader_module(ShaderModuleDesc{"qn-fx-cs", std::move(source)});
    // The layout demands a texture at binding 3 even for passes that have no slot to write, so
    // this 1x1 texture fills the place for them.
    cs.store0 = gpu.device.create_texture(TextureDesc{
        "qn-fx-store0", 1, 1, TextureFormat::Rgba32Float, TextureUsage::TEXTURE_BINDING | TextureUsage::STORAGE_BINDING});
    return cs;
}

class Chain {
public:
    // received_ is copied before working is moved from; members initialise in declaration order,
    // so declaring working_ ahead of received_ would leave received_ with a moved-from texture.
    Chain(const Gpu& gpu, Kit& kit, CommandEncoder& encoder, Precision precision, std::uint32_t frame, bool linear,
          Texture working, Res& res)
        : gpu_(gpu),
          kit_(kit),
          encoder_(encoder),
          precision_(precision),
          frame_(frame),
          linear_(linear),
          res_(res),
          received_(working),
          working_(std::move(working)) {}

    Result<void> prepare(std::span<const FxOp> ops);
    Result<void> run(const FxOp& op);
    Texture finish();

private:
    const Gpu& gpu_;
    Kit& kit_;
    CommandEncoder& encoder_;
    Precision precision_;
    std::uint32_t frame_;
    bool linear_;
    Res& res_;
    // The caller's texture, remembered so that run_fragment does not release it when the first new
    // working target takes its place.
    Texture received_;
    Texture working_;
    SlotTable slots_;
    std::set<std::uint32_t> storage_slots_;
    Buffer blur_;

    Result<Texture> read_slot(std::uint32_t slot, std::string_view what, std::uint32_t kind) const;
    Result<Texture> handle_texture(const FxOp& op, Uniforms& u);
    Texture table_texture(const FxOp& op);
    void store(std::uint32_t slot, Texture target, bool release_previous);
    Result<void> run_fragment(const FxOp& op, const Texture& input, Extent size, const Uniforms& u,
                              const Texture& handle);
    Result<void> run_compute(const FxOp& op, const Texture& input, Extent size, const Uniforms& u);
    Result<const ComputePipeline*> compute_pipeline(std::uint32_t kind);
};

// Must run before the first pass: it picks one buffer large enough for the biggest kind-40 pass,
// and an oversized blur fails here with nothing yet recorded.
Result<void> Chain::prepare(std::span<const FxOp> ops) {
    std::uint64_t size = 0;
    for (const FxOp& op : ops) {
        // Collected over the whole list, because a fragment pass may write the same slot before
        // the kind-42 pass is reached; both then request their target with store_usage.
        if (op.kind == 42) storage_slots_.insert(op.out_slot);
        if (op.kind == 40) size = std::max(size, blur_bytes(op));
    }
    if (size == 0) return {};
    if (!can_compute(kit_, gpu_)) return fail("вычислительный вариант размытия на устройстве без вычислительных шейдеров");
    const std::uint64_t limit = gpu_.device.limits().max_storage_buffer_binding_size;
    if (size > limit) return fail(fmt::format("буфер размытия {} Б больше предела {} Б", size, limit));
    blur_ = res_.pool->storage(gpu_, size);
    res_.taken.storage.push_back(blur_);
    return {};
}

Result<Texture> Chain::read_slot(std::uint32_t slot, std::string_view what, std::uint32_t kind) const {
    if (auto found = slot_of(slots_, res_, slot)) return *found;
    return fail(fmt::format("род {}: {} из пустого слота {}", kind, what, slot));
}

// The looked-up handle texture, the pass's own uploaded image, or nothing.
Result<Texture> Chain::handle_texture(const FxOp& op, Uniforms& u) {
    if (op.src_handle != 0) {
        auto found = res_.handle(op.src_handle);
        if (!found) return fail(fmt::format("род {}: нет текстуры по ручке {}", op.kind, op.src_handle));
        // Float handles raise the same flags that pass_uniforms sets for slots, whose targets made
        // here are Rgba32Float too. A flag is touched only where no slot overrides the handle for
        // that input.
        if (found->format() == TextureFormat::Rgba32Float) {
            if (op.aux_slot == 0) u[42] = 1.0f;
            if (op.img_slot == 0) u[39] = 1.0f;
        }
        return *found;
    }
    // Widened before multiplying: 65536 x 65536 x 4 is 17179869184, which would wrap in 32 bits.
    // An absent, zero-sized or too short image yields an empty texture, not an error.
    const std::uint64_t bytes = std::uint64_t{op.image_w} * op.image_h * 4;
    if (!op.image || bytes == 0 || op.image->size() < bytes) return Texture{};
    Texture image = res_.tex(gpu_, op.image_w, op.image_h, TextureFormat::Rgba8Unorm, upload_usage, "qn-fx-img");
    upload(gpu_.queue, image, std::as_bytes(std::span(op.image->data(), bytes)), op.image_w * 4, op.image_h);
    return image;
}

Texture Chain::table_texture(const FxOp& op) {
    if (op.table.empty()) return {};
    // The flat table is cut into rows of table_row floats, rounded up: table_row + 1 values make 2
    // rows. The rest of the last row stays zero, since the upload covers whole rows.
    const auto rows = static_cast<std::uint32_t>((op.table.size() + table_row - 1) / table_row);
    std::vector<float> values(std::size_t{rows} * table_row, 0.0f);
    std::copy(op.table.begin(), op.table.end(), values.begin());
    Texture table = res_.tex(gpu_, table_row, rows, TextureFormat::R32Float, upload_usage, "qn-fx-tab");
    upload(gpu_.queue, table, std::as_bytes(std::span(values)), table_row * 4, rows);
    return table;
}

void Chain::store(std::uint32_t slot, Texture target, bool release_previous) {
    SlotTable& table = slot < first_kept_slot ? slots_ : res_.kept;
    // Indexing creates an empty entry for a slot not used before, hence the test of previous
    // below.
    Texture previous = std::exchange(table[slot], std::move(target));
    if (release_previous && previous) res_.release(previous);
}

Result<void> Chain::run_fragment(const FxOp& op, const Texture& input, Extent size, const Uniforms& u,
                                 const Texture& handle) {
    const Texture table = table_texture(op);
    // The handle's texture serves as both second and third input unless a slot is named for that
    // input; the slot then wins.
    Texture aux = handle;
    if (op.aux_slot != 0) {
        auto slot = read_slot(op.aux_slot, "второй вход", op.kind);
        if (!slot) return fail(slot.error());
        aux = *slot;
    }
    Texture img = handle;
    if (op.img_slot != 0) {
        auto slot = read_slot(op.img_slot, "третий вход", op.kind);
        if (!slot) return fail(slot.error());
        img = *slot;
    }
    Texture target = op.out_slot == 0
                         ? res_.tex(gpu_, size.width, size.height, working_format(precision_), work_usage, "qn-work")
                         : res_.tex(gpu_, size.width, size.height, TextureFormat::Rgba32Float,
                                    storage_slots_.contains(op.out_slot) ? store_usage : work_usage, "qn-fx-slot");
    const PipeKey key{"fs", target.format(), op.kind};
    if (auto recorded = kit_.pass_view(gpu_, encoder_, key, input, u, table, aux, img, target, res_); !recorded) {
        return recorded;
    }
    // The slot is replaced only after the pass is recorded, so a pass can read a slot and write
    // the same one: it samples the old texture and draws into the new.
    if (op.out_slot != 0) {
        store(op.out_slot, std::move(target), true);
        return {};
    }
    Texture previous = std::exchange(working_, std::move(target));
    if (previous != received_) res_.release(previous);
    return {};
}

// Builds the shared compute objects on first use and caches one pipeline per entry in the kit. The
// result points into that cache, and run_compute relies on kit_.compute being filled once this
// succeeds.
Result<const ComputePipeline*> Chain::compute_pipeline(std::uint32_t kind) {
    if (!kit_.compute) {
        if (!can_compute(kit_, gpu_)) return fail("вычислительные шейдеры недоступны на этом устройстве");
        auto source = kit_.source(40);
        if (!source) return fail("нет вычислительного шейдера");
        kit_.compute = build_compute(gpu_, std::move(*source));
    }
    Cs& cs = *kit_.compute;
    const std::string entry = entry_of(kind);
    auto found = cs.pipelines.find(entry);
    if (found == cs.pipelines.end()) {
        found = cs.pipelines
                    .emplace(entry, gpu_.device.create_compute_pipeline(
                                        ComputePipelineDesc{entry, cs.pipeline_layout, cs.module, entry}))
                    .first;
    }
    return &found->second;
}

Result<void> Chain::run_compute(const FxOp& op, const Texture& input, Extent size, const Uniforms& u) {
    auto pipeline = compute_pipeline(op.kind);
    if (!pipeline) return fail(pipeline.error());
    Texture storage = kit_.compute->store0;
    if (op.kind == 42) {
        if (op.out_slot == 0) return fail("выход вычислительного прохода — только сырая промежуточная");
        storage = res_.tex(gpu_, size.width, size.height, TextureFormat::Rgba32Float, store_usage, "qn-fx-slot");
        // The slot's old target may be this pass's own input: it stays in
        // the frame's targets until the frame ends.
        store(op.out_slot, storage, false);
    }
    // prepare takes the buffer only if the list has a kind-40 pass, so other compute passes
    // without one stop here.
    if (!blur_) return fail("нет буфера размытия");
    std::array<std::byte, sizeof(Uniforms)> bytes;
    std::memcpy(bytes.data(), u.data(), bytes.size());
    // Each compute pass asks for its own uniforms. Queue writes are submitted ahead of the command
    // buffers, so passes sharing one buffer in a submission would all see the last values written.
    Buffer uniform = res_.pool->uniform(gpu_, bytes);
    res_.taken.uniforms.push_back(uniform);

    const BindGroup group = gpu_.device.create_bind_group(BindGroupDesc{
        "qn-fx-cs",
        kit_.compute->layout,
        {{0, input.create_view()},
         {1, BufferBinding{uniform, 0, std::nullopt}},
         {2, BufferBinding{blur_, 0, std::nullopt}},
         {3, storage.create_view()}}});
    ComputePass pass = encoder_.begin_compute_pass(entry_of(op.kind));
    pass.set_pipeline(**pipeline);
    pass.set_bind_group(0, group);
    // With uni[0] = 1984 and uni[1] = 1144, kind 40 dispatches 18 groups and kind 41 dispatches
    // 31. The default case covers the output size in 8x8 tiles, 240 by 135 groups for 1920x1080.
    switch (op.kind) {
        case 40: pass.dispatch(groups_of(saturating<std::uint32_t>(op.uni[1]), 64)); break;
        case 41: pass.dispatch(groups_of(saturating<std::uint32_t>(op.uni[0]), 64)); break;
        default: pass.dispatch(groups_of(size.width, 8), groups_of(size.height, 8)); break;
    }
    pass.end();
    return {};
}

Result<void> Chain::run(const FxOp& op) {
    const auto kind = fx_kind(op.kind);
    if (!kind) return fail(fmt::format("неизвестный род эффекта {}", op.kind));
    Texture input = working_;
    if (op.in_slot != 0) {
        auto slot = read_slot(op.in_slot, "вход", op.kind);
        if (!slot) return fail(slot.error());
        input = *slot;
    }
    // The pass's own size counts only when both sides are set; with either at 0 the input's size
    // is used.
    const Extent size = op.out_w != 0 && op.out_h != 0 ? Extent{op.out_w, op.out_h}
                                                         : Extent{input.width(), input.height()};
    // Built before handle_texture, which may still raise flags 39 and 42 in it.
    Uniforms u = pass_uniforms(op, size.width, size.height, frame_, precision_, linear_);
    auto handle = handle_texture(op, u);
    if (!handle) return fail(handle.error());
    if (kind->family == FxFamily::Compute) return run_compute(op, input, size, u);
    return run_fragment(op, input, size, u, *handle);
}

// Gives back the Chain's own slots and leaves the kept ones alone. If no pass wrote slot 0, the
// result is the very texture the caller passed in.
Texture Chain::finish() {
    for (auto& [slot, target] : slots_) res_.release(target);
    slots_.clear();
    return std::move(working_);
}

}  // namespace

// Splits the slot numbers at the same bound as Chain::store, so reads find what was written. An
// entry holding a null texture counts as empty.
std::optional<Texture> slot_of(const SlotTable& chain, const Res& res, std::uint32_t slot) {
    const SlotTable& table = slot < first_kept_slot ? chain : res.kept;
    auto found = table.find(slot);
    if (found == table.end() || !found->second) return std::nullopt;
    return found->second;
}

// The compute layout binds one storage buffer and one storage texture, so a limit of 0 on either
// rules it out.
bool compute_ok(const Gpu& gpu) {
    const Limits& limits = gpu.device.limits();
    return limits.max_storage_buffers_per_shader_stage > 0 && limits.max_storage_textures_per_shader_stage > 0;
}

void upload(const Queue& queue, const Texture& texture, std::span<const std::byte> bytes, std::uint32_t bytes_per_row,
            std::uint32_t rows) {
    queue.write_texture(TexelCopyTexture{texture, 0, 0}, bytes, TexelDataLayout{0, bytes_per_row, rows},
                        Extent{texture.width(), texture.height()});
}

Uniforms pass_uniforms(const FxOp& op, std::uint32_t out_w, std::uint32_t out_h, std::uint32_t frame,
                       Precision precision, bool linear) {
    Uniforms u{};
    // Values 0 to 38 and 40 come from the pass; 39 and 41 to 47 are filled in here, whatever the
    // pass holds at those places.
    std::copy_n(op.uni.begin(), 39, u.begin());
    u[39] = op.img_slot != 0 ? 1.0f : 0.0f;
    u[40] = op.uni[40];
    u[41] = op.in_slot != 0 ? 1.0f : 0.0f;
    u[42] = op.aux_slot != 0 ? 1.0f : 0.0f;
    u[43] = op.out_slot != 0 ? 1.0f : 0.0f;
    u[44] = static_cast<float>(out_w);
    u[45] = static_cast<float>(out_h);
    // A float holds whole numbers exactly up to 16777216; beyond that, neighbouring frame numbers
    // can become equal.
    u[46] = static_cast<float>(frame);
    u[47] = work_mode(precision, linear);
    return u;
}

Result<Texture> encode_ops_ws(const Gpu& gpu, Kit& kit, CommandEncoder& encoder, std::span<const FxOp> ops,
                              Precision precision, std::uint32_t frame, bool linear, Texture working, Res& res) {
    Chain chain(gpu, kit, encoder, precision, frame, linear, std::move(working), res);
    if (auto ready = chain.prepare(ops); !ready) return fail(ready.error());
    for (const FxOp& op : ops) {
        // Stops at the first failing pass; passes recorded before it remain in the encoder.
        if (auto ran = chain.run(op); !ran) return fail(ran.error());
    }
    return chain.finish();
}

}  // namespace qn::render
