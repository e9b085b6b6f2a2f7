/*
 * Takes the first start-up mark and returns run_app's result as the exit code.
 */
#include "app/lifecycle/run_app.h"
#include "base/startup_marks.h"
#include "platform/heap.h"

int main(int argc, char** argv) {
    qn::base::startup_mark("main");
    qn::platform::keep_large_blocks_mapped();
    return qn::app::run_app(std::span<char*>(argv, static_cast<std::size_t>(argc)));
}
