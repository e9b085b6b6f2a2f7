#pragma once
// Light copies of a media file or an image sequence that the editor's
// viewers decode and scrub quickly, named after the source's cache key in
// the proxies folder, so that an unchanged source is answered at once.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json_fwd.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"
#include "media/records/clip_parts.h"
#include "media/records/probe_info.h"

namespace qn::media {

struct ProxyResult {
    std::string path;
    bool cached = false;  // an existing file was answered; nothing was encoded
    ProbeInfo info;
    // The encoder of a view proxy made now; "" for a reused file and every editing proxy.
    std::string encoder;
    static constexpr auto fields = std::tuple{
        base::field("path", &ProxyResult::path), base::field("cached", &ProxyResult::cached),
        base::field("info", &ProxyResult::info), base::field("encoder", &ProxyResult::encoder)};
    bool operator==(const ProxyResult&) const = default;
};

// The `seq` argument, read by the export records' own reader.
struct ProxySeqArg {
    SeqSpec spec;
    static base::Result<ProxySeqArg> from_json(const base::json::Value& value);
};

struct MakeProxyArgs {
    std::string job;
    std::string path;  // unused with `seq`
    std::optional<ProxySeqArg> seq;
    bool view = false;
    static constexpr auto fields =
        std::tuple{base::field("job", &MakeProxyArgs::job), base::field("path", &MakeProxyArgs::path),
                   base::field("seq", &MakeProxyArgs::seq), base::field("view", &MakeProxyArgs::view)};
};

// The frame rate of a sequence: its own when above 0, else 25.
double sequence_rate(const SeqSpec& seq);

// The base arguments of a sequence's proxy: its rate, its first number and
// the folder joined with the pattern as the input.
std::vector<std::string> sequence_input_args(const SeqSpec& seq);

// The text whose cache key names a sequence's proxy: the folder joined with
// "{pattern}#{frame count}@{rate}", such as shot_%04d.png#240@25.
std::filesystem::path sequence_key_path(const SeqSpec& seq, std::size_t frames);

// The body of `ffmpeg_make_proxy`. A view proxy (view, no sequence, no
// alpha) is "{key}v.mp4", tried once with the most preferred hardware H.264
// encoder the tool lists and then with libx264 under the same job; every
// other request makes an editing proxy, "{key}.mp4" or, with alpha,
// "{key}.webm". Each is written as "….part.{ext}" and renamed when whole.
// Errors: the texts of ensure_ffmpeg, proxies_dir, the probe and the runner
// ("cancelled" included, which ends a hardware attempt without fallback).
base::Result<ProxyResult> make_proxy(const MediaEnv& env, FfmpegState& state, const std::string& job,
                                     const std::string& path, const std::optional<SeqSpec>& seq, bool view);

inline base::Result<ProxyResult> ffmpeg_make_proxy(const MediaEnv& env, FfmpegState& state, const MakeProxyArgs& args) {
    return make_proxy(env, state, args.job, args.path,
                      args.seq ? std::optional<SeqSpec>(args.seq->spec) : std::nullopt, args.view);
}

}  // namespace qn::media
