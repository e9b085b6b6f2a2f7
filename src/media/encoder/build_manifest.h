#pragma once
// Which encoder build the maker's service offers: its small manifest, or the
// build fixed in the program when the service cannot be asked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/build_settings.h"
#include "net/http_request.h"

namespace qn::media {

struct FfmpegBuild {
    std::string version;  // compared byte for byte
    std::string url;      // the ZIP archive
    std::string sha256;   // compared trimmed and without letter case
    std::uint64_t size = 0;
    bool operator==(const FfmpegBuild&) const = default;
};

// A non-blank url and a non-blank digest.
bool build_usable(const FfmpegBuild& build);

// The manifest reply: an object with "version", "url", "sha256" and "size"
// ("bytes" for "size"), every key optional, or an array of up to four values
// in that order; none for anything else.
std::optional<FfmpegBuild> read_ffmpeg_manifest(std::string_view text);

// "https://{service host}/v1/ffmpeg?target=linux&arch=x86_64".
std::string ffmpeg_manifest_url();

// The build's values come from the build settings; the environment
// (QN_FFMPEG_BUILD_VERSION, _PATH, _SHA256, _SIZE) or configure_builtin_build()
// replace them at run time. Its url is the service origin and the path.
using BuiltinBuildSettings = config::BuiltinEncoderBuild;
BuiltinBuildSettings builtin_build_settings();
// Tests: replaces the settings; none goes back to the build's and environment's.
void configure_builtin_build(std::optional<BuiltinBuildSettings> settings);
FfmpegBuild builtin_ffmpeg_build();

// The offered build; never fails. A failed request, a reply outside 2xx, an
// unreadable body or a build that is not usable give the built-in build and
// journal lines.
FfmpegBuild fetch_ffmpeg_manifest();

// The User-Agent of the manifest and archive requests, in place of the client's.
inline constexpr std::string_view tool_user_agent = "QN-Veduzade";

// A GET outside the service-call pattern: the pinned service client while the
// pinned route works, else the default one, with tool_user_agent.
net::HttpRequest tool_request(std::string url);

}  // namespace qn::media
