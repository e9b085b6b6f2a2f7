#pragma once
// The client of the Blender add-on: one short TCP connection on the loopback
// interface per request, one JSON request out, one JSON answer back.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "base/json.h"

namespace qn::desktop {

inline constexpr std::uint16_t kDefaultBridgePort = 9877;
inline constexpr std::string_view kAddonRelativePath = "blender-addon/qn_bridge.py";

// An answer the add-on gave; `ok` false is its refusal, not a failure.
struct BridgeReply {
    bool ok = false;
    base::json::Value result;
    std::string message;
    static constexpr auto fields = std::tuple{base::field("ok", &BridgeReply::ok),
                                              base::field("result", &BridgeReply::result),
                                              base::field("message", &BridgeReply::message)};
};

// No usable answer: kind "closed", "timeout", "io" or "protocol".
struct BridgeError {
    std::string kind;
    std::string message;
};

using BridgeOutcome = std::expected<BridgeReply, BridgeError>;

// The fixed times and sizes; tests shorten them.
struct BridgeLimits {
    std::chrono::milliseconds connect{6000};
    std::chrono::milliseconds read{200};
    std::chrono::milliseconds deadline{12000};
    std::size_t chunk = 8192;
    std::size_t cap = std::size_t{32} << 20;
};

// {"params":{...},"type":"..."}: compact, members in byte order, `params`
// an empty object unless the caller's is an object.
std::string bridge_request_text(std::string_view type, const base::json::Value& params);

// Blocks for up to the connect wait plus the answer deadline: run it off the
// main thread and off the runtime's workers.
BridgeOutcome bridge_call(std::uint16_t port, std::string_view type, const base::json::Value& params,
                          const BridgeLimits& limits = {});

// The answer as the interface gets it.
BridgeReply reply_of(const base::json::Value& answer);

// Finds where the first JSON value of a byte stream ends, fed the bytes as
// they come, so that an answer is walked once however many reads bring it.
// Strings, escapes and nesting are followed across feeds; the strict reader
// then reads the value once it is whole.
class AnswerScanner {
public:
    enum class State { more, complete, invalid };
    // Judges the bytes `all` (everything received so far; the earlier part
    // unchanged since the last call).
    State feed(std::string_view all);
    // complete: the value; invalid: the reader's description.
    const base::json::Value& value() const { return value_; }
    const std::string& error() const { return error_; }

private:
    State settle(std::string_view text);
    State judge_scalar(std::string_view all, bool at_end);

    std::size_t at_ = 0;     // the next byte to look at
    std::size_t start_ = 0;  // where the value began
    bool started_ = false;
    bool scalar_ = false;
    bool in_string_ = false;
    bool escaped_ = false;
    std::size_t depth_ = 0;
    base::json::Value value_;
    std::string error_;
};

// The version of the add-on's `bl_info`: the digit pieces of the tuple after
// the first double-quoted "version" key, joined by full stops; none without one.
std::optional<std::string> bl_info_version(std::string_view source);

struct AddonSource {
    std::uint64_t bytes = 0;
    std::string path;
    std::optional<std::string> version;
    static constexpr auto fields = std::tuple{base::field("bytes", &AddonSource::bytes),
                                              base::field("path", &AddonSource::path),
                                              base::field("version", &AddonSource::version)};
};

// The add-on file beside the program: `resource_dir` is the executable's
// folder, or the description of why it is unknown.
base::Result<AddonSource> blender_addon_source(const base::Result<std::filesystem::path>& resource_dir);

}  // namespace qn::desktop
