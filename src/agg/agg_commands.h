#pragma once
// The paid AI service's commands: prices, the catalogue and cost summary,
// the paid audio job, and the start, status and fetch of video jobs. Each
// sends one request and answers its record or fails with an AggErr; none
// retries, keeps state or writes the journal or the action log.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>

#include "agg/agg_records.h"
#include "agg/reply_parts.h"
#include "base/fields.h"
#include "base/json.h"

namespace qn::agg {

template <class T>
using AggResult = std::expected<T, AggErr>;

struct PriceReq {
    std::string model{};
    std::optional<std::string> quality{};
    std::optional<std::string> size{};
    std::optional<std::string> shape{};
    std::optional<std::int64_t> references{};
    static constexpr auto fields =
        std::tuple{base::field("model", &PriceReq::model), base::field("quality", &PriceReq::quality),
                   base::field("size", &PriceReq::size), base::field("shape", &PriceReq::shape),
                   base::field("references", &PriceReq::references)};
};
// GET /v1/ai/price, 10 s, no key.
AggResult<base::json::Record> agg_price(const PriceReq& req);

struct AudioPriceReq {
    std::string model{};
    std::optional<std::int64_t> characters{};
    static constexpr auto fields = std::tuple{base::field("model", &AudioPriceReq::model),
                                              base::field("characters", &AudioPriceReq::characters)};
};
// GET /v1/ai/audio/price, 10 s, no key.
AggResult<base::json::Record> agg_audio_price(const AudioPriceReq& req);

struct VideoPriceReq {
    std::string model{};
    std::optional<std::int64_t> duration{};
    std::optional<std::string> resolution{};
    std::optional<std::string> aspect_ratio{};
    static constexpr auto fields =
        std::tuple{base::field("model", &VideoPriceReq::model), base::field("duration", &VideoPriceReq::duration),
                   base::field("resolution", &VideoPriceReq::resolution),
                   base::field("aspect_ratio", &VideoPriceReq::aspect_ratio)};
};
// GET /v1/ai/video/price, 10 s, no key.
AggResult<base::json::Record> agg_video_price(const VideoPriceReq& req);

// GET /v1/ai/capabilities, 15 s: the catalogue unchanged.
AggResult<base::json::Value> agg_capabilities();
// GET /v1/models/avg-cost, 10 s: [{model, avg_tokens}…].
AggResult<base::json::Record> agg_model_stats();

// The job id as one path segment: every byte but the unreserved ones encoded.
std::string video_job_path(std::string_view job_id);
// GET /v1/ai/video/{id}, 20 s, key in "x-qn-key".
AggResult<base::json::Record> agg_video_status(const std::string& job_id);
// GET /v1/ai/video/{id}/content, 600 s, key in "x-qn-key": the body streamed
// into the media folder and named by its content; "local-media://{name}".
AggResult<std::string> agg_video_fetch(const std::string& job_id, const MediaFolder& media_folder);

struct AudioReq {
    std::string idempotency_key;
    std::string kind;
    std::string model{};
    base::json::Value params;
    std::string audio_ref;
    std::string format;
    // An object, or an array of three to six in this order.
    static base::Result<AudioReq> from_json(const base::json::Value& value);
};
// POST /v1/ai/audio, 300 s, key in the body; the audio stored in the media folder.
AggResult<base::json::Record> agg_audio(const AudioReq& req, const MediaFolder& media_folder);

struct VideoReq {
    std::string idempotency_key;
    std::string model{};
    std::optional<base::json::Value> params{};
    static constexpr auto fields =
        std::tuple{base::field("idempotency_key", &VideoReq::idempotency_key),
                   base::field("model", &VideoReq::model), base::field("params", &VideoReq::params)};
};
// 60 s and 8 s per started MiB of the body, at most 900 s.
std::chrono::seconds video_start_timeout(std::size_t body_bytes);
// POST /v1/ai/video with the key in the body: {job_id, status, reserved_tokens}.
AggResult<base::json::Record> agg_video_start(const VideoReq& req);

}  // namespace qn::agg
