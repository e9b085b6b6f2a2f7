#pragma once
// Commands that exist only with --automation, for the end-to-end tests of the
// command channel itself and the floors its benchmark compares against.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/dispatch/command_args.h"
#include "base/json.h"
#include "media/records/export_adjust.h"
#include "media/records/export_clip.h"
#include "media/records/export_spec.h"
#include "platform/host.h"

namespace qn::app {

// Answers the size and SHA-256 of the raw body and of the argument text, so
// that a test can tell a truncated or altered payload from a whole one.
platform::CommandReply test_echo(const platform::CommandRequest& request);

// Takes the raw body and answers its size: the cost of the road alone.
platform::CommandReply test_sink(const platform::CommandRequest& request);

// Writes the raw body to `folder`/.bench-plain.json the plain way (write,
// fsync, rename, no guard and no folder sync) and answers {bytes, writeMs}.
platform::CommandReply test_plain_write(const platform::CommandRequest& request, const std::filesystem::path& folder);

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

// The export builder's argument list for the records, the encoder name, the
// output path and the plain clip order (null: full mode).
struct ExportArgsArgs {
    media::ExportSpec spec;
    media::ExportClipList clips;
    std::optional<media::ExportAdjustList> adjust;
    std::string encoder;
    std::string output;
    std::optional<std::vector<std::uint64_t>> plain_order;
    static constexpr auto fields =
        std::tuple{arg("spec", &ExportArgsArgs::spec),       arg("clips", &ExportArgsArgs::clips),
                   arg("adjust", &ExportArgsArgs::adjust),   arg("encoder", &ExportArgsArgs::encoder),
                   arg("output", &ExportArgsArgs::output),   arg("plainOrder", &ExportArgsArgs::plain_order)};
};
base::Result<base::json::Value> test_export_args(const ExportArgsArgs& args);

}  // namespace qn::app
