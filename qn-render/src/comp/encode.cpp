/*
 * Walks a frame's segments and records their passes, with `current` as the texture being drawn
 * into and a stack holding the parents of open groups. Push makes a fresh layer current, and Pop
 * brings the parent back. Snap and Pop turn the current pixels into a raw texture that later
 * passes find in `res.kept`; Free gives such a texture back. Push and Pop must balance by the end
 * of the frame.
 */
#include "comp/encode.h"

#include <fmt/format.h>

#include <vector>

#include "comp/clear.h"
#include "fx/exec.h"

namespace qn::render {

namespace {

// A closed or snapped group's result under `key`; the one it replaces stays
// in the frame's targets until the frame ends.
void keep(Res& res, std::uint32_t key, Texture raw) { res.kept[key] = std::move(raw); }

}  // namespace

// Records one pass that reads `current` in the frame's working mode and writes a new texture of
// the same size; `current` itself stays as it was.
Result<Texture> to_raw(const Gpu& gpu, Kit& kit, CommandEncoder& encoder, const Texture& current,
                       const CompiledFrame& frame, Res& res) {
    const TextureFormat format = frame.stage8 ? TextureFormat::Rgba8Unorm : TextureFormat::Rgba32Float;
    Texture dst = res.tex(gpu, current.width(), current.height(), format, work_usage, "qn-comp-pop");
    Uniforms u{};
    u[1] = frame.stage8 ? 1.0f : 0.0f;   // round to whole codes
    u[40] = frame.stage8 ? 1.0f : 0.0f;  // 8-bit mode
    u[43] = frame.stage8 ? 2.0f : 1.0f;  // 8-bit code, or raw
    u[44] = static_cast<float>(current.width());
    u[45] = static_cast<float>(current.height());
    u[46] = static_cast<float>(frame.frame);
    u[47] = work_mode(frame.precision, frame.linear);
    if (auto recorded = kit.pass_view(gpu, encoder, PipeKey{"fs", format, 20}, current, u, {}, {}, {}, dst, res);
        !recorded) {
        return fail(recorded.error());
    }
    return dst;
}

Result<Texture> encode_frame(const Gpu& gpu, Kit& kit, const CompiledFrame& frame, CommandEncoder& encoder, Res& res) {
    const TextureFormat format = working_format(frame.precision);
    Texture current = res.tex(gpu, frame.w, frame.h, format, work_usage, "qn-comp-acc");
    clear(encoder, current, clear_color(frame.bg, frame.precision));
    std::vector<Texture> groups;
    for (std::size_t i = 0; i < frame.segs.size(); ++i) {
        const Seg& seg = frame.segs[i];
        switch (static_cast<SegKind>(seg.kind)) {
            case SegKind::Ops: {
                auto result = encode_ops_ws(gpu, kit, encoder, seg.passes, frame.precision, frame.frame, frame.linear,
                                            current, res);
                if (!result) return fail(fmt::format("отрезок {}: {}", i, result.error()));
                // The executor may hand back the very texture it was given; releasing that one
                // would let the pool reuse it while it is still the current target.
                if (*result != current) res.release(current);
                current = std::move(*result);
                break;
            }
            case SegKind::Push: {
                Texture layer = res.tex(gpu, seg.w, seg.h, format, work_usage, "qn-comp-layer");
                clear(encoder, layer, clear_color(seg.clear, frame.precision));
                // The parent waits on the stack, untouched, while segments draw into the layer.
                // After two Pushes the stack holds the accumulator and the first layer, and the
                // second layer is current.
                groups.push_back(std::exchange(current, std::move(layer)));
                break;
            }
            case SegKind::Snap: {
                auto raw = to_raw(gpu, kit, encoder, current, frame, res);
                if (!raw) return fail(raw.error());
                keep(res, seg.out, std::move(*raw));
                break;
            }
            case SegKind::Free: {
                auto found = res.kept.find(seg.out);
                if (found == res.kept.end()) break;
                // The handle is moved out before erase, so that there is still something to
                // release.
                Texture freed = std::move(found->second);
                res.kept.erase(found);
                res.release(freed);
                break;
            }
            case SegKind::Pop: {
                // The raw copy is recorded while the layer is still current; only then is the
                // layer released and the parent restored. Nothing is blended into the parent here.
                auto raw = to_raw(gpu, kit, encoder, current, frame, res);
                if (!raw) return fail(raw.error());
                // Key 0 means that no later pass wants the result, so its texture goes straight
                // back.
                if (seg.out != 0) {
                    keep(res, seg.out, std::move(*raw));
                } else {
                    res.release(*raw);
                }
                if (groups.empty()) return fail(fmt::format("отрезок {}: POP без PUSH", i));
                res.release(current);
                current = std::move(groups.back());
                groups.pop_back();
                break;
            }
        }
    }
    if (!groups.empty()) return fail(fmt::format("кадр: {} незакрытых PUSH", groups.size()));
    return current;
}

}  // namespace qn::render
