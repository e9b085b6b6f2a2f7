// Installs one tool of a test catalogue and prints the outcome, for the test
// that kills an installation midway. Arguments: the settings folder that
// records the storage root, the catalogue file, the tool id. The service
// settings come from the environment.
#include <cstdio>
#include <filesystem>
#include <optional>

#include "ai/tool_install.h"
#include "ai/tool_test_catalog.h"
#include "storage/env.h"

int main(int argc, char** argv) {
    using namespace qn;
    if (argc != 4) return 2;
    const std::filesystem::path settings = argv[1];
    storage::storage_env().settings_dir = [settings] { return std::optional<std::filesystem::path>(settings); };
    auto tools = ai::read_test_tools(argv[2]);
    if (!tools || !*tools) return 3;
    ai::use_tool_catalog(std::move(**tools));
    auto installed = ai::tool_install_run(storage::storage_env(), argv[3], {});
    std::puts(installed ? installed->c_str() : installed.error().message.c_str());
    return installed ? 0 : 1;
}
