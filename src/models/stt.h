#pragma once
// Speech to text through a transcription server the user names (an
// OpenAI-style "/v1/audio/transcriptions", as whisper-server offers it): a
// recorded file sent as one multipart upload, and a check that a server
// answers at an address.
#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/json.h"

namespace qn::models {

inline constexpr std::uint64_t kSttMaxBytes = 26'214'400;
inline constexpr std::string_view kSttBoundary = "qnm-K21-boundary-8f2a41c7";
inline constexpr std::string_view kSttPath = "/v1/audio/transcriptions";
inline constexpr std::string_view kSttProbePath = "/v1/models";

inline constexpr std::string_view kSttTooLong = "Запись слишком длинная для распознавания. Скажите короче.";
inline constexpr std::string_view kSttNoWords = "В записи не разобрано ни слова — тишина или слишком тихо.";
inline constexpr std::string_view kSttNoAddress =
    "Адрес своего сервера распознавания не задан. Без него речь распознаётся через сервис программы.";

struct SttTranscribeArgs {
    std::string path;
    std::string base_url;
    std::optional<std::string> language;
    std::optional<std::string> job;
    static constexpr auto fields =
        std::tuple{base::field("path", &SttTranscribeArgs::path), base::field("baseUrl", &SttTranscribeArgs::base_url),
                   base::field("language", &SttTranscribeArgs::language), base::field("job", &SttTranscribeArgs::job)};
};

struct SttProbeArgs {
    std::string base_url;
    static constexpr auto fields = std::tuple{base::field("baseUrl", &SttProbeArgs::base_url)};
};

struct SttText {
    std::string text;
    std::string via;
    static constexpr auto fields = std::tuple{base::field("text", &SttText::text), base::field("via", &SttText::via)};
};

// One part of the upload: a file part when `filename` is set, else a text part.
struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    std::string content_type;
    std::string value;
};

// The upload body for the parts, with kSttBoundary.
std::string multipart_body(const std::vector<FormPart>& parts);
// Trimmed, every trailing "/" removed.
std::string trim_base_url(std::string_view base_url);
// The reply's trimmed "text", else its trimmed "transcription", else "".
std::string stt_parse_reply(const base::json::Value& reply);
// The user's sentence for a reply outside 2xx.
std::string stt_error_text(unsigned status, std::string_view body);

struct SttLimits {
    // A server that has not answered in this long is taken for one that does not answer.
    std::chrono::milliseconds answer_wait = std::chrono::seconds(120);
    std::chrono::milliseconds probe = std::chrono::seconds(3);
};

// Blocks for the network: call it from the blocking pool. A stop request
// ends it at once with "Запрос отменён".
base::Result<SttText> stt_run(const SttTranscribeArgs& args, std::stop_token stop = {}, const SttLimits& limits = {});
// True when anything below status 500 answers "/v1/models" at the address in time.
bool stt_probe(std::string_view base_url, const SttLimits& limits = {});

}  // namespace qn::models
