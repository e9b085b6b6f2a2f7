#include "app/machine/gpu_frame_command.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/json.h"
#include "base/runtime.h"
#include "comp/comp.h"
#include "comp/frame.h"
#include "comp/readout.h"
#include "core/fault.h"
#include "core/gpu.h"
#include "fx/kit.h"

namespace qn::app {

namespace {

struct SourcePicture {
    std::uint32_t handle = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

base::Result<std::vector<SourcePicture>> read_sources(const platform::Headers& headers) {
    const auto found = headers.find("x-sources");
    if (found == headers.end()) return std::vector<SourcePicture>{};
    auto value = base::json::parse(found->second);
    if (!value) return std::unexpected(std::move(value.error()));
    if (!value->is_array()) return base::fail("x-sources: нужен массив [ручка, ширина, высота]");
    std::vector<SourcePicture> sources;
    for (const auto& triple : *value) {
        if (!triple.is_array() || triple.size() != 3) return base::fail("x-sources: нужен массив [ручка, ширина, высота]");
        SourcePicture picture;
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

render::Result<std::vector<std::uint8_t>> render_body(const std::vector<SourcePicture>& sources,
                                                      std::span<const std::uint8_t> body) {
    auto gpu = render::gpu_open();
    if (!gpu) return render::fail(gpu.error());
    render::Kit kit(*gpu);
    render::Comp comp;
    for (const SourcePicture& picture : sources) {
        const std::uint64_t bytes = std::uint64_t{picture.width} * picture.height * 4;
        const std::span<const std::uint8_t> rgba = body.first(std::min<std::uint64_t>(bytes, body.size()));
        if (auto put = comp.put_rgba(*gpu, picture.handle, picture.width, picture.height, rgba); !put) {
            return render::fail(put.error());
        }
        body = body.subspan(rgba.size());
    }
    auto frame = render::decode_frame(body);
    if (!frame) return render::fail(frame.error());
    return render::render_frame_codes(*gpu, kit, comp, *frame);
}

platform::CommandReply rejected(const std::string& text) { return {false, base::json::write(base::json::Value(text)), {}, {}}; }

platform::CommandReply test_gpu_frame(const platform::CommandRequest& request) {
    auto sources = read_sources(request.headers);
    if (!sources) return rejected(sources.error().message);
    const std::string& raw = request.body ? *request.body : std::string();
    const std::span<const std::uint8_t> body(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size());
    auto codes = render::engine_guard([&] { return render_body(*sources, body); });
    if (!codes) return rejected(codes.error());
    return {true, "null", std::string(codes->begin(), codes->end()), {}};
}

}  // namespace

CommandSpec test_gpu_frame_command() {
    return {"qn_test_gpu_frame", CommandThread::task, [](const CommandContext& context, ReplyOnce reply) {
                auto request = std::make_shared<platform::CommandRequest>(context.request());
                const bool queued = base::Runtime::global().spawn_blocking(
                    [request, reply] { reply(test_gpu_frame(*request)); });
                if (!queued) reply(rejected("программа завершается"));
            }};
}

}  // namespace qn::app
