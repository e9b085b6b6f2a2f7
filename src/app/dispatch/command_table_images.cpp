// The image tasks on ONNX models. Each call runs start to finish on a pool
// of two threads of its own: a long inference holds neither the runtime's
// workers nor its blocking pool, so the other commands keep answering.
// There is no progress and no cancelling.
#include <cstdlib>
#include <utility>

#include "ai/image/imgai.h"
#include "ai/image/upscale.h"
#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/image_pool.h"
#include "app/lifecycle/isolation.h"

namespace qn::app {

base::TaskPool& image_pool() {
    static auto* pool = new base::TaskPool("qn-image", 2);  // outlives a task still running at exit
    return *pool;
}

namespace {

ai::NeuroChoice neuro_choice() {
    ai::NeuroChoice choice;
    if (const char* value = std::getenv("QN_NEURO_AVOID")) choice.env_avoid = value;
    choice.engine_avoid = read_engine_prefs().neuro_avoid;
    choice.failed_avoid = neuro_avoid_failed();
    choice.adapters = [] { return list_gpu_adapters(); };
    return choice;
}

const ai::ImageTaskEnv& image_env() {
    static const ai::ImageTaskEnv env{nullptr, neuro_choice, {}};
    return env;
}

// The task's body on the image pool; a throw or a refused start answers an error.
template <class Args, class Body>
CommandSpec image_task(std::string_view name, Body body, Roads<Args> roads) {
    using R = ai::ImageTaskResult;
    return task_command_later<Args, R>(
        name,
        [body](Args args, Completion<R> done) {
            auto task = [body, done, args = std::move(args)] {
                try {
                    done(body(image_env(), args));
                } catch (const std::exception& e) {
                    done(base::fail(e.what()));
                } catch (...) {
                    done(base::fail("unknown exception"));
                }
            };
            if (!image_pool().post(std::move(task))) done(base::fail("task was cancelled"));
        },
        roads);
}

}  // namespace

void add_image_commands(CommandTable& table) {
    table.add(image_task<ai::BgRemoveArgs>("bg_remove", ai::bg_remove, body_text<&ai::BgRemoveArgs::png>()));
    table.add(image_task<ai::DepthMapArgs>("depth_map", ai::depth_map, body_text<&ai::DepthMapArgs::png>()));
    table.add(image_task<ai::ImgUpscaleArgs>("img_upscale", ai::img_upscale, body_text<&ai::ImgUpscaleArgs::png>()));
}

}  // namespace qn::app
