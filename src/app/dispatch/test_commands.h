#pragma once
// Commands that exist only with --automation, for the end-to-end tests of the
// command channel itself.
#include <string>
#include <tuple>

#include "app/dispatch/command_args.h"
#include "base/json.h"
#include "platform/host.h"

namespace qn::app {

// Answers the size and SHA-256 of the raw body and of the argument text, so
// that a test can tell a truncated or altered payload from a whole one.
platform::CommandReply test_echo(const platform::CommandRequest& request);

// Reads `value` as one of the export records ("spec", "clips", "adjust") on
// the "interface" or the "render" road, or fills the probe description of an
// ffprobe report ("probe"); answers what was read, members in declaration
// order, or rejects with the reader's message.
struct ExportReadArgs {
    std::string record;
    std::string road;
    base::json::Value value;
    static constexpr auto fields = std::tuple{arg("record", &ExportReadArgs::record), arg("road", &ExportReadArgs::road),
                                              arg("value", &ExportReadArgs::value)};
};
base::Result<base::json::Record> test_export_read(const ExportReadArgs& args);

}  // namespace qn::app
