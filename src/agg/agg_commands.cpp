/*
 * Carries out the service's commands as single HTTP exchanges and folds the replies into records,
 * with defaults for fields that can't be read. Prices, the catalogue and the statistics go out
 * without a key through get_anonymous; video status and fetch carry it through keyed_get; the two
 * paid starts put it into a JSON body sent by json_post. After sending, a command looks at the
 * transport result, then at the status, and only then at the fields. The video fetch differs: it
 * streams its body to a temporary file in the media folder and renames that once the content is
 * complete and hashed.
 */
#include "agg/agg_commands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "agg/agg_call.h"
#include "base/base64.h"
#include "base/file_io.h"
#include "base/percent.h"
#include "base/temp_files.h"
#include "base/text.h"
#include "files/media_library.h"
#include "net/classify.h"
#include "net/http_client.h"
#include "net/service_call.h"
#include "storage/fingerprint.h"
#include "net/netlog.h"

namespace qn::agg {

using base::json::Record;
using base::json::Value;
using namespace std::chrono_literals;

namespace {

// The empty test on the output picks '?' for the first pair and '&' for the later ones. Empty
// values are kept: model "a" with an empty quality gives "?model=a&quality=". No pairs give an
// empty string, so the result can be appended to a path as it is.
std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    for (const auto& [k, v] : pairs) {
        out += out.empty() ? '?' : '&';
        out += base::form_urlencode(k) + "=" + base::form_urlencode(v);
    }
    return out;
}

net::HttpRequest anonymous_get(std::string url, std::chrono::seconds timeout) {
    net::HttpRequest request;
    // The client is picked by the service's base address, not by the full URL with its query.
    request.client = net::client_for_url(service_base());
    request.url = std::move(url);
    request.total_timeout = scaled(timeout);
    return request;
}

// The library's own text goes to the network journal; the user reads its code.
AggErr no_reply(std::string_view sentence, const net::TransportError& error) {
    net::netlog_push(std::string(sentence) + error.description);
    return local_error(std::string(sentence) + net::user_failure_detail(error));
}

// One anonymous GET; its answer, or the failure with `sentence` before the cause.
AggResult<net::HttpResponse> get_anonymous(std::string path, std::chrono::seconds timeout, std::string_view sentence) {
    // The path is glued to the base as it stands, so callers pass it with its leading slash and
    // with the query already encoded.
    auto sent = send_once(anonymous_get(service_base() + path, timeout));
    if (!sent) return std::unexpected(no_reply(sentence, sent.error()));
    return std::move(*sent);
}

constexpr std::string_view kPriceDown = "цена недоступна: ";

// An absent count and a negative one both become 0, so -3 is sent as 0 and 4 stays 4.
std::int64_t not_below_zero(std::optional<std::int64_t> v) { return std::max<std::int64_t>(0, v.value_or(0)); }

// Keeps a figure the service left out apart from a real 0, which value_or(0) would merge.
Record json_or_null(std::optional<double> v) { return v ? Record(*v) : Record(); }
Record json_or_null(std::optional<std::int64_t> v) { return v ? Record(*v) : Record(); }

// The answer of a refused query: the body's wait unless told otherwise.
std::optional<AggErr> refused_body_wait(const net::HttpResponse& response, bool wait) {
    auto error = refused(response, false);
    // Only the wait is cleared; the refusal keeps its other fields.
    if (error && !wait) error->retry_after_seconds = 0;
    return error;
}

// A body that doesn't parse becomes null instead of an error, so the caller decides whether that
// matters.
Value success_body(const net::HttpResponse& response) { return parse_or_null(net::body_text(response)); }

}  // namespace

AggResult<Record> agg_price(const PriceReq& req) {
    // All five parameters are sent even when the request lacks them: an unset quality goes out as
    // "quality=" and unset references as "references=0". The audio and video prices leave their
    // unset optional texts and counts out instead.
    const auto query = form_query({{"model", req.model},
                                   {"quality", req.quality.value_or("")},
                                   {"size", req.size.value_or("")},
                                   {"shape", req.shape.value_or("")},
                                   {"references", std::to_string(not_below_zero(req.references))}});
    auto sent = get_anonymous("/v1/ai/price" + query, 10s, kPriceDown);
    if (!sent) return std::unexpected(sent.error());
    if (auto error = refused_body_wait(*sent, false)) return std::unexpected(*error);
    const Value body = success_body(*sent);
    Record out = Record::object();
    // Readers must look at this flag before the amounts, because a 0 below can also mean that the
    // reply had no such field.
    out["priced"] = flag_field(body, "priced").value_or(false);
    out["tokens"] = float_field(body, "tokens").value_or(0.0);
    out["token_rate_kopecks"] = int_field(body, "token_rate_kopecks").value_or(0);
    out["price_kopecks"] = int_field(body, "price_kopecks").value_or(0);
    out["reason"] = text_field(body, "reason").value_or("");
    return out;
}

AggResult<Record> agg_audio_price(const AudioPriceReq& req) {
    std::vector<std::pair<std::string, std::string>> pairs{{"model", req.model}};
    // The test also guards the dereference: value_or(0) reaches 1 only when a value is present.
    // Absent, zero and negative counts leave the parameter out.
    if (req.characters.value_or(0) >= 1) pairs.emplace_back("characters", std::to_string(*req.characters));
    auto sent = get_anonymous("/v1/ai/audio/price" + form_query(pairs), 10s, kPriceDown);
    if (!sent) return std::unexpected(sent.error());
    if (auto error = refused_body_wait(*sent, true)) return std::unexpected(*error);
    const Value body = success_body(*sent);
    Record out = Record::object();
    out["priced"] = flag_field(body, "priced").value_or(false);
    out["tokens"] = float_field(body, "tokens").value_or(0.0);
    out["price_kopecks"] = int_field(body, "price_kopecks").value_or(0);
    out["token_rate_kopecks"] = int_field(body, "token_rate_kopecks").value_or(0);
    out["characters"] = int_field(body, "characters").value_or(0);
    out["reason"] = text_field(body, "reason").value_or("");
    return out;
}

AggResult<Record> agg_video_price(const VideoPriceReq& req) {
    // The duration is always part of the query, as 0 when absent or negative, while resolution and
    // aspect ratio appear only when they hold text.
    std::vector<std::pair<std::string, std::string>> pairs{{"model", req.model},
                                                           {"duration", std::to_string(not_below_zero(req.duration))}};
    if (!req.resolution.value_or("").empty()) pairs.emplace_back("resolution", *req.resolution);
    if (!req.aspect_ratio.value_or("").empty()) pairs.emplace_back("aspect_ratio", *req.aspect_ratio);
    auto sent = get_anonymous("/v1/ai/video/price" + form_query(pairs), 10s, kPriceDown);
    if (!sent) return std::unexpected(sent.error());
    if (auto error = refused_body_wait(*sent, true)) return std::unexpected(*error);
    const Value body = success_body(*sent);
    // Starts as an array, so a reply without a usable list gives [] and not null.
    Record durations = Record::array();
    if (body.is_object()) {
        if (auto it = body.find("durations"); it != body.end() && it->is_array()) {
            for (const auto& d : *it) {
                // Keeps whole numbers that fit a signed 64-bit integer. A larger unsigned one,
                // such as 9223372036854775808, would turn negative in the conversion below, so it
                // is dropped, as are 4.5 and "5"; a plain 5 is kept.
                if (d.is_number_integer() && !(d.is_number_unsigned() && d.get<std::uint64_t>() > INT64_MAX)) {
                    durations.push_back(d.get<std::int64_t>());
                }
            }
        }
    }
    Record out = Record::object();
    out["priced"] = flag_field(body, "priced").value_or(false);
    out["max_tokens"] = float_field(body, "max_tokens").value_or(0.0);
    out["max_price_kopecks"] = int_field(body, "max_price_kopecks").value_or(0);
    out["billable_seconds"] = float_field(body, "billable_seconds").value_or(0.0);
    out["durations"] = durations;
    out["resolutions"] = reply_string_list(body, "resolutions");
    out["aspect_ratios"] = reply_string_list(body, "aspect_ratios");
    out["token_rate_kopecks"] = int_field(body, "token_rate_kopecks").value_or(0);
    out["reason"] = text_field(body, "reason").value_or("");
    return out;
}

AggResult<Value> agg_capabilities() {
    auto sent = get_anonymous("/v1/ai/capabilities", 15s, "справочник возможностей недоступен: ");
    if (!sent) return std::unexpected(sent.error());
    const unsigned status = sent->status();
    // The error is built from the status alone: a 503 gives the sentence with "503" and no wait,
    // and the reply's body is not consulted.
    if (status < 200 || status > 299) {
        return std::unexpected(AggErr{static_cast<std::uint16_t>(status),
                                      "справочник возможностей: " + std::to_string(status), 0});
    }
    // The catalogue is handed on whole and has no per-field defaults to fall back on, so here an
    // unparseable body is a failure, unlike in the price commands.
    auto parsed = base::json::parse(net::body_text(*sent));
    if (!parsed) return std::unexpected(local_error("справочник возможностей не разобрался: " + parsed.error().message));
    return std::move(*parsed);
}

AggResult<Record> agg_model_stats() {
    auto sent = get_anonymous("/v1/models/avg-cost", 10s, "сводка недоступна: ");
    if (!sent) return std::unexpected(sent.error());
    if (auto error = refused_body_wait(*sent, false)) return std::unexpected(*error);
    // An array from the start: a summary with no entries is answered as [].
    Record out = Record::array();
    for (const auto& cost : parse_model_stats(success_body(*sent))) out.push_back(model_cost_value(cost));
    return out;
}

// Encoding keeps an id from changing the route: "a/b" becomes "/v1/ai/video/a%2Fb", still a single
// segment. The fetch appends "/content" after this, outside the encoding.
std::string video_job_path(std::string_view job_id) { return "/v1/ai/video/" + base::percent_encode(job_id); }

namespace {

// Builds a GET that carries the account key but doesn't send it. A missing key or an unacceptable
// address ends the command here, before there is any network traffic.
AggResult<net::HttpRequest> keyed_get(std::string path, std::chrono::seconds timeout) {
    auto key = account_key_for_call();
    if (!key) return std::unexpected(key.error());
    const std::string base = service_base();
    auto url = keyed_url(base, path);
    if (!url) return std::unexpected(url.error());
    auto request = net::service_get_keyed(*url, *key, timeout);
    // The builder was given the plain timeout; this sets the scaled one as the limit for the whole
    // exchange.
    request.total_timeout = scaled(timeout);
    keep_key_on_service(request);
    return request;
}

}  // namespace

AggResult<Record> agg_video_status(const std::string& job_id) {
    auto request = keyed_get(video_job_path(job_id), 20s);
    if (!request) return std::unexpected(request.error());
    auto sent = send_once(std::move(*request));
    if (!sent) return std::unexpected(no_reply("сервер недоступен: ", sent.error()));
    if (auto error = refused_body_wait(*sent, true)) return std::unexpected(*error);
    // The raw text is kept beside the parsed value because the message below is drawn from both.
    const std::string text = net::body_text(*sent);
    const Value body = parse_or_null(text);
    Record out = Record::object();
    out["status"] = text_field(body, "status").value_or("");
    out["reserved_tokens"] = float_field(body, "reserved_tokens").value_or(0.0);
    // Null here means that the reply named no charge, which is not the same as a charge of 0. The
    // reserved amount above makes no such distinction.
    out["charged_tokens"] = json_or_null(float_field(body, "charged_tokens"));
    out["charged_kopecks"] = json_or_null(int_field(body, "charged_kopecks"));
    out["message"] = agg_error_message(body, text);
    out["content_url"] = text_field(body, "content_url").value_or("");
    out["credits_left"] = json_or_null(int_field(body, "credits_left"));
    return out;
}

namespace {

// Moves a finished download to its content name in the media folder; the
// same content stored before keeps its file.
base::Result<std::string> settle_media_file(const std::filesystem::path& folder, const std::filesystem::path& partial,
                                            std::string_view ext) {
    // The name comes from the bytes on disk, so the file must be completely written and closed
    // before this call. If hashing fails, the partial file is left for the caller to remove.
    auto hash = storage::file_content_hash_hex(partial);
    if (!hash) return std::unexpected(hash.error());
    const std::string name = files::media_file_name(*hash, ext);
    std::error_code ec;
    // With the error_code overload a failed check doesn't throw but reads as "not there"; the
    // rename below then settles the matter.
    if (std::filesystem::exists(folder / name, ec)) {
        base::file_io::remove_file(partial);
        return name;
    }
    // Both names are in one folder, so the move needs no copying and the content name doesn't
    // appear on a half-written file.
    std::filesystem::rename(partial, folder / name, ec);
    if (ec) {
        base::file_io::remove_file(partial);
        return base::fail(ec.message());
    }
    return name;
}

}  // namespace

AggResult<std::string> agg_video_fetch(const std::string& job_id, const MediaFolder& media_folder) {
    // The request is prepared before the folder is touched, so a missing key leaves no temporary
    // file behind.
    auto request = keyed_get(video_job_path(job_id) + "/content", 600s);
    if (!request) return std::unexpected(request.error());
    auto folder = media_folder();
    if (!folder) return std::unexpected(local_error(folder.error().message));
    // Downloads a kill cut short are own-named files of an earlier run.
    base::temp_files::sweep_stale_once(*folder);
    // The temporary file is created in the media folder itself, which lets the finished download
    // be renamed into place without crossing file systems.
    auto temp = base::temp_files::create_own(*folder);
    if (!temp) return std::unexpected(local_error(std::strerror(temp.error().err)));
    const std::filesystem::path partial = temp->path;
    // A status still at 0 after the transfer means that no reply head ever arrived.
    net::HttpHead head;
    std::string refusal_body;
    std::uint64_t written = 0;
    int write_error = 0;
    net::StreamHandlers handlers;
    handlers.on_head = [&](const net::HttpHead& h) {
        head = h;
        return true;
    };
    handlers.on_chunk = [&](std::string_view piece) {
        // The head decides where the body goes: a success is written to disk piece by piece, while
        // the text of a refusal is gathered in memory so that it can be read as an error and never
        // lands in the media file.
        if (head.status < 200 || head.status > 299) {
            // Stopping here doesn't hide the refusal: the status is checked before the transfer's
            // result, so the error is still built from the part already gathered.
            if (refusal_body.size() + piece.size() > kMaxAnswerBytes) return false;
            refusal_body.append(piece);
            return true;
        }
        if (int err = base::file_io::write_all(temp->fd, piece); err != 0) {
            // Returning false ends the transfer, which then looks like a network failure. The
            // saved errno lets the disk error be reported instead.
            write_error = err;
            return false;
        }
        written += piece.size();
        return true;
    };
    // Pieces go to the file exactly as they arrive, with no decoding step, so the reply has to be
    // the video's own bytes.
    request->accept_compressed = false;
    if (!request->client) request->client = net::client_for_url(request->url);
    auto done = net::perform(*request, handlers);
    // Closes the file before it is hashed, renamed or removed.
    temp->fd.reset();
    // From here on failures leave through this helper, so that the partial file doesn't stay in
    // the folder.
    auto fail = [&](AggErr error) -> AggResult<std::string> {
        base::file_io::remove_file(partial);
        return std::unexpected(std::move(error));
    };
    if (head.status == 0) {
        return fail(no_reply("ролик не скачался: ", done ? net::TransportError{0, "нет ответа"} : done.error()));
    }
    if (head.status < 200 || head.status > 299) {
        net::HttpResponse response;
        response.head = head;
        response.body = std::move(refusal_body);
        // The dereference below relies on refused() giving an error for any status outside 200 to
        // 299.
        auto error = refused(response, false);
        return fail(*error);
    }
    // Checked before the transfer's own result, since a failed write is what made that transfer
    // stop.
    if (write_error != 0) return fail(local_error(std::strerror(write_error)));
    if (!done) return fail(local_error("ролик не дочитался: " + done.error().description));
    // An empty file would hash and rename like any other and be handed out as a video.
    if (written == 0) return fail(local_error("сервер отдал пустой ролик"));
    auto name = settle_media_file(*folder, partial, "mp4");
    if (!name) return fail(local_error(name.error().message));
    return std::string(kMediaScheme) + *name;
}

base::Result<AudioReq> AudioReq::from_json(const Value& value) {
    AudioReq req;
    // Finds one text by position in an array or by name in an object. An optional field that is
    // missing or null leaves the target empty; a required one that is null is passed on to
    // as_string. The object lookup needs the shape check below to have run first.
    auto text_at = [&](std::size_t index, const char* name, bool required, std::string& out) -> base::Result<void> {
        const Value* v = nullptr;
        if (value.is_array()) {
            if (index < value.size()) v = &value[index];
        } else if (auto it = value.find(name); it != value.end()) {
            v = &*it;
        }
        if (v == nullptr || (!required && v->is_null())) {
            if (required) return std::unexpected(base::json::missing_field(name));
            return {};
        }
        auto s = base::json::as_string(*v);
        if (!s) return std::unexpected(s.error());
        out = std::move(*s);
        return {};
    };
    if (value.is_array()) {
        // The first three elements are required, the other three may be cut off from the end: five
        // elements set audio_ref and leave format empty.
        if (value.size() < 3 || value.size() > 6) {
            return std::unexpected(base::json::invalid_length(value.size(), "3 to 6 elements"));
        }
    } else if (!value.is_object()) {
        return std::unexpected(base::json::invalid_type(value, "struct AudioReq"));
    }
    if (auto r = text_at(0, "idempotency_key", true, req.idempotency_key); !r) return std::unexpected(r.error());
    if (auto r = text_at(1, "kind", true, req.kind); !r) return std::unexpected(r.error());
    if (auto r = text_at(2, "model", true, req.model); !r) return std::unexpected(r.error());
    // Position 3 belongs to params, which is taken with whatever JSON type it has; that is why the
    // texts below continue at 4. When missing it stays null, and agg_audio sends an empty object
    // for it.
    if (value.is_array()) {
        if (value.size() > 3) req.params = value[3];
    } else if (auto it = value.find("params"); it != value.end()) {
        req.params = *it;
    }
    if (auto r = text_at(4, "audio_ref", false, req.audio_ref); !r) return std::unexpected(r.error());
    if (auto r = text_at(5, "format", false, req.format); !r) return std::unexpected(r.error());
    return req;
}

namespace {

// The match is exact, and an absent type equals none of the literals. So "audio/ogg" gives "ogg",
// while "audio/ogg; codecs=opus" and no type at all give "mp3".
std::string_view audio_extension(const std::optional<std::string>& mime) {
    if (mime == "audio/wav" || mime == "audio/x-wav") return "wav";
    if (mime == "audio/flac") return "flac";
    if (mime == "audio/ogg") return "ogg";
    return "mp3";
}

// Unlike anonymous_get, this takes the timeout already scaled, so callers must apply scaled()
// themselves and only once.
net::HttpRequest json_post(std::string url, const std::string& body, std::chrono::milliseconds timeout) {
    net::HttpRequest request;
    request.client = net::client_for_url(service_base());
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"content-type", "application/json"}};
    request.body = body;
    request.total_timeout = timeout;
    keep_key_on_service(request);
    return request;
}

}  // namespace

AggResult<Record> agg_audio(const AudioReq& req, const MediaFolder& media_folder) {
    // The key, the offer and the idempotency key are checked before the sound is read and encoded,
    // so a job that can't be sent costs no file work.
    auto key = account_key_for_call();
    if (!key) return std::unexpected(key.error());
    if (auto refusal = offer_refusal()) return std::unexpected(*refusal);
    // Trimming serves the test only; the key goes into the body exactly as given.
    if (base::text::trim_unicode(req.idempotency_key).empty()) {
        return std::unexpected(local_error(std::string(kNoIdempotencyKey)));
    }
    // A copy, because the request is const and a transcription adds its sound to the parameters.
    Value params = req.params.is_null() ? Value::object() : req.params;
    if (req.kind == "transcribe") {
        auto sound = agg_audio_source(media_folder, req.audio_ref);
        if (!sound) return std::unexpected(sound.error());
        if (sound->empty()) return std::unexpected(local_error("файл звука пуст"));
        // Only an object can take the two named entries, which replace any "audio" and "format"
        // the caller had put there. Other JSON types go out unchanged.
        if (params.is_object()) {
            params["audio"] = base::base64::encode(*sound);
            params["format"] = agg_audio_format(req.audio_ref, req.format);
        }
    }
    const std::string base = service_base();
    auto url = keyed_url(base, "/v1/ai/audio");
    if (!url) return std::unexpected(url.error());
    Record body = Record::object();
    body["key"] = *key;
    body["idempotency_key"] = req.idempotency_key;
    body["kind"] = req.kind;
    body["model"] = req.model;
    body["params"] = params;
    auto sent = send_once(json_post(*url, base::json::write(body), scaled(300s)));
    if (!sent) return std::unexpected(no_reply("сервер недоступен: ", sent.error()));
    if (auto error = refused(*sent, true)) return std::unexpected(*error);
    const Value answer = success_body(*sent);
    // A missing "result" becomes null, while the charges further down are read from the outer
    // answer.
    const Value result = answer.is_object() && answer.contains("result") ? answer["result"] : Value();
    std::string audio;
    // A file is stored only when the reply carries sound; otherwise, as with a reply that has only
    // text, "audio" stays an empty string.
    if (auto b64 = text_field(result, "audio_b64")) {
        auto bytes = base::base64::decode(base::text::trim_unicode(*b64));
        if (!bytes) return std::unexpected(local_error("звук пришёл нечитаемым: " + bytes.error().message));
        if (bytes->empty()) return std::unexpected(local_error("сервер отдал пустой звук"));
        // The folder is asked for only now, so replies without sound don't depend on it.
        auto folder = media_folder();
        if (!folder) return std::unexpected(local_error(folder.error().message));
        auto name = files::save_media_bytes(*folder, *bytes, audio_extension(text_field(result, "mime_type")));
        if (!name) return std::unexpected(local_error(name.error().message));
        audio = std::string(kMediaScheme) + *name;
    }
    Record out = Record::object();
    out["audio"] = audio;
    out["text"] = text_field(result, "text").value_or("");
    out["characters"] = int_field(answer, "characters").value_or(0);
    out["seconds"] = float_field(answer, "seconds").value_or(0.0);
    out["tokens_charged"] = json_or_null(float_field(answer, "tokens_charged"));
    out["credits_charged"] = int_field(answer, "credits_charged").value_or(0);
    out["credits_left"] = int_field(answer, "credits_left").value_or(0);
    out["token_rate_kopecks"] = int_field(answer, "token_rate_kopecks").value_or(0);
    return out;
}

std::chrono::seconds video_start_timeout(std::size_t body_bytes) {
    // Rounds up to whole MiB: 0 bytes give 0, 1 byte gives 1 and 1048577 bytes give 2, for
    // timeouts of 60, 68 and 76 seconds. The extra reaches its cap of 840 at 105 MiB.
    const std::size_t mib = (body_bytes + (1u << 20) - 1) / (1u << 20);
    const std::size_t extra = std::min<std::size_t>(8 * mib, 840);
    return std::chrono::seconds(60 + extra);
}

AggResult<Record> agg_video_start(const VideoReq& req) {
    if (auto refusal = offer_refusal()) return std::unexpected(*refusal);
    if (base::text::trim_unicode(req.idempotency_key).empty()) {
        return std::unexpected(local_error(std::string(kNoIdempotencyKey)));
    }
    auto key = account_key_for_call();
    if (!key) return std::unexpected(key.error());
    const std::string base = service_base();
    auto url = keyed_url(base, "/v1/ai/video");
    if (!url) return std::unexpected(url.error());
    Record body = Record::object();
    body["idempotency_key"] = req.idempotency_key;
    body["key"] = *key;
    body["model"] = req.model;
    // Absent parameters and an explicit JSON null are both sent as an empty object.
    body["params"] = !req.params || req.params->is_null() ? Value::object() : *req.params;
    std::string text;
    // Serialization can throw; catching it here keeps to the rule that failures come back as an
    // AggErr.
    try {
        text = base::json::write(body);
    } catch (const std::exception& e) {
        return std::unexpected(local_error(std::string("запрос не собрался: ") + e.what()));
    }
    // Measured on the serialized text, so the time allowed follows what is really uploaded,
    // including any media inside the parameters.
    const auto timeout = video_start_timeout(text.size());
    auto sent = send_once(json_post(*url, text, scaled(timeout)));
    if (!sent) return std::unexpected(no_reply("сервер недоступен: ", sent.error()));
    if (auto error = refused(*sent, true)) return std::unexpected(*error);
    const Value answer = success_body(*sent);
    // Status and fetch both need this id, so a success reply without it can't be followed up and
    // counts as a failure.
    auto job_id = text_field(answer, "job_id");
    if (!job_id || job_id->empty()) {
        return std::unexpected(local_error("сервер принял задание, но не назвал его номера"));
    }
    Record out = Record::object();
    out["job_id"] = *job_id;
    out["status"] = text_field(answer, "status").value_or("pending");
    out["reserved_tokens"] = float_field(answer, "reserved_tokens").value_or(0.0);
    return out;
}

}  // namespace qn::agg
