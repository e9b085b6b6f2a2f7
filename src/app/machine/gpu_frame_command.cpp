/*
 * Renders one frame from a request that packs everything into headers and a single byte body. The
 * headers are read first, because "x-sources" tells how many body bytes belong to each picture and
 * therefore where the compiled frame begins. render_body then uploads the pictures, decodes the
 * rest as the frame and takes one of two exits: code values, or the export's own read-back when
 * "x-readback" is present. Errors at each stage become a rejected reply.
 */
#include "app/machine/gpu_frame_command.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/json.h"
#include "base/runtime.h"
#include "comp/comp.h"
#include "comp/export_frame.h"
#include "comp/frame.h"
#include "comp/readout.h"
#include "core/fault.h"
#include "core/gpu.h"
#include "fx/kit.h"

namespace qn::app {

namespace {

// One entry of "x-sources". It holds no pixels; they are cut from the body later, using the width
// and height.
struct SourcePicture {
    std::uint32_t handle = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

base::Result<std::vector<SourcePicture>> read_sources(const platform::Headers& headers) {
    const auto found = headers.find("x-sources");
    // A missing header means a frame without pictures and is not an error.
    if (found == headers.end()) return std::vector<SourcePicture>{};
    auto value = base::json::parse(found->second);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!value->is_array()) return base::fail("x-sources: нужен массив [ручка, ширина, высота]");
    std::vector<SourcePicture> sources;
    for (const auto& triple : *value) {
        if (!triple.is_array() || triple.size() != 3) return base::fail("x-sources: нужен массив [ручка, ширина, высота]");
        SourcePicture picture;
        // The pointers follow the order of the JSON triple, so one loop can check and store all
        // three numbers.
        std::uint32_t* fields[] = {&picture.handle, &picture.width, &picture.height};
        for (std::size_t i = 0; i < 3; ++i) {
            auto number = base::json::as_u32(triple[i]);
            if (!number) return std::unexpected(std::move(number.error()));
            *fields[i] = *number;
        }
        sources.push_back(picture);
    }
    return sources;
}

// The pipe format of "x-readback": its read-back kind and whether it carries alpha.
struct PipeForm {
    render::ReadbackKind kind = render::ReadbackKind::Bits8;
    bool alpha = true;
};

// There are three outcomes: an error for an unknown name, an empty optional when the header is
// absent, and a form otherwise. render_body relies on the empty one to choose code values.
base::Result<std::optional<PipeForm>> read_pipe_form(const platform::Headers& headers) {
    const auto found = headers.find("x-readback");
    if (found == headers.end()) return std::optional<PipeForm>{};
    const std::string& name = found->second;
    if (name == "rgba") return PipeForm{render::ReadbackKind::Bits8, true};
    if (name == "rgba64le") return PipeForm{render::ReadbackKind::Bits16, true};
    // Both float formats use the same read-back kind and differ only in the alpha flag.
    if (name == "gbrapf32le") return PipeForm{render::ReadbackKind::Float, true};
    if (name == "gbrpf32le") return PipeForm{render::ReadbackKind::Float, false};
    if (name == "yuv420p") return PipeForm{render::ReadbackKind::Yuv420, false};
    return base::fail("x-readback: неизвестный формат «" + name + "»");
}

// The frame as the export hands it to the encoder: the output pass and the
// read-back in the pipe format's form.
render::Result<std::vector<std::uint8_t>> export_bytes(const render::Gpu& gpu, render::Kit& kit, render::Comp& comp,
                                                       const render::CompiledFrame& frame, PipeForm form) {
    // The export's planes are in limited range, as its colour tags say by default.
    const std::uint8_t range = form.kind == render::ReadbackKind::Yuv420 ? 1 : 0;
    auto readback = render::render_export_frame(gpu, kit, comp, frame, render::OutKind::of(form.kind, range), frame.w,
                                                frame.h, std::nullopt);
    if (!readback) return render::fail(readback.error());
    // The context keeps a pointer to `gpu`, so the device must stay alive until the wait returns.
    render::ExportReadContext context{&gpu, std::nullopt, frame.w, frame.h, form.alpha, form.kind};
    return render::export_readback_wait(context, std::move(*readback));
}

render::Result<std::vector<std::uint8_t>> render_body(const std::vector<SourcePicture>& sources,
                                                      std::span<const std::uint8_t> body,
                                                      std::optional<PipeForm> form) {
    auto gpu = render::gpu_open();
    if (!gpu) return render::fail(gpu.error());
    render::Kit kit(*gpu);
    render::Comp comp;
    for (const SourcePicture& picture : sources) {
        // Widening before the multiplication matters: 65536 x 65536 would wrap to 0 in 32 bits.
        const std::uint64_t bytes = std::uint64_t{picture.width} * picture.height * 4;
        // Asking a span for more than it holds is undefined, so a short body is clamped and
        // put_rgba receives fewer bytes than the size calls for.
        const std::span<const std::uint8_t> rgba = body.first(std::min<std::uint64_t>(bytes, body.size()));
        if (auto put = comp.put_rgba(*gpu, picture.handle, picture.width, picture.height, rgba); !put) {
            return render::fail(put.error());
        }
        // Moves past the bytes just used. With a 2x2 and a 1x1 picture, the pixels take bytes 0-15
        // and 16-19, and the frame starts at byte 20.
        body = body.subspan(rgba.size());
    }
    auto frame = render::decode_frame(body);
    if (!frame) return render::fail(frame.error());
    if (form) return export_bytes(*gpu, kit, comp, *frame, *form);
    return render::render_frame_codes(*gpu, kit, comp, *frame);
}

// The text is written as a JSON string, so quotes and line breaks in an engine message stay valid
// JSON.
platform::CommandReply rejected(const std::string& text) { return {false, base::json::write(base::json::Value(text)), {}, {}}; }

platform::CommandReply test_gpu_frame(const platform::CommandRequest& request) {
    auto sources = read_sources(request.headers);
    if (!sources) return rejected(sources.error().message);
    auto form = read_pipe_form(request.headers);
    if (!form) return rejected(form.error().message);
    // `raw` must live until the rendering is done, because `body` is only a view of its bytes.
    const std::string& raw = request.body ? *request.body : std::string();
    const std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    auto codes = render::engine_guard([&] { return render_body(*sources, body, *form); });
    if (!codes) return rejected(codes.error());
    // The JSON part is just null; the pixels travel as raw bytes beside it.
    return {true, "null", std::string(codes->begin(), codes->end()), {}};
}

}  // namespace

CommandSpec test_gpu_frame_command() {
    return {"qn_test_gpu_frame", CommandThread::task, [](const CommandContext& context, ReplyOnce reply) {
                // The request is copied because the job runs after this handler may have returned.
                auto request = std::make_shared<platform::CommandRequest>(context.request());
                const bool queued = base::Runtime::global().spawn_blocking(
                    [request, reply] { reply(test_gpu_frame(*request)); });
                if (!queued) reply(rejected("программа завершается"));
            }};
}

}  // namespace qn::app
