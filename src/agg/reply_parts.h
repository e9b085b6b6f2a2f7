#pragma once
// Small readers and writers on both sides of the AI service's calls: the
// kept parts of a generation result, the stored form of a request, lists
// and cost entries of answers, the sound of a transcription and the picture
// parts of a chat message.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agg/agg_records.h"
#include "base/error.h"
#include "base/json.h"

namespace qn::agg {

// {"data": [{b64_json}…] when any picture was kept, "text" when a string}.
base::json::Value agg_reply_parts(const base::json::Value& result);
// One {b64_json} per item whose "b64_json" is a string; others skipped.
std::vector<base::json::Value> parse_b64_json(const base::json::Value& items);
// The seven members of a request, alphabetical, "timeout_sec" null when none.
base::json::Value agg_req_json(const AggReq& req);
// The string items of the array member `name` of an object; else empty.
std::vector<std::string> reply_string_list(const base::json::Value& reply, std::string_view name);

struct ModelAvgCost {
    std::string model;
    double avg_tokens = 0;
};
// Entries of the usable items: an object, a non-empty "model" text and a finite number "avg_tokens".
std::vector<ModelAvgCost> parse_model_avg_cost(const base::json::Value& items);
// parse_model_avg_cost of the reply's "models" array; else empty.
std::vector<ModelAvgCost> parse_model_stats(const base::json::Value& reply);
base::json::Record model_cost_value(const ModelAvgCost& cost);

inline constexpr std::string_view kMediaScheme = "local-media://";

// The file a sound reference names: "local-media://" + a path inside the
// media folder (parts "..", absolute parts and links leading out refused),
// or a plain path.
// The media folder, asked only when a reference needs it.
using MediaFolder = std::function<base::Result<std::filesystem::path>()>;
base::Result<std::filesystem::path> media_reference_path(std::string_view reference, const MediaFolder& media_folder);
// The bytes of the sound to transcribe, or an error with code 0.
std::expected<std::string, AggErr> agg_audio_source(const MediaFolder& media_folder, std::string_view reference);
// The format word sent with a transcription.
std::string agg_audio_format(std::string_view reference, std::string_view hint);

// image_url parts for the pictures of a message's content parts.
std::vector<base::json::Value> collect_image_parts(const base::json::Value& parts);

}  // namespace qn::agg
