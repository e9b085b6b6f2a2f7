/*
 * Sends a recorded file to a transcription server in one POST and turns the reply into text or a
 * sentence for the user; a lighter second call only checks that something answers. stt_run reads
 * and bounds the recording before it looks at the address, then builds the request and gathers the
 * reply through handlers that share one local Reply. What they noted there, a status, a cut body
 * or a spent wait, decides afterwards which error is given. Both calls are limited to http and
 * https and do not follow redirects.
 */
#include "models/stt.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agg/agg_job.h"
#include "agg/agg_records.h"
#include "base/file_io.h"
#include "base/text.h"
#include "net/http_client.h"
#include "net/http_request.h"

namespace qn::models {

using base::json::Value;

namespace {

// A transcription is a short text; a reply longer than this is not read.
constexpr std::size_t kReplyCap = 16u << 20;

using Clock = std::chrono::steady_clock;

// The recording is taken by value and moved into its part, so that up to 25 MiB are not copied
// here. A language that is blank after trimming is left out, just as if none had been given.
std::vector<FormPart> upload_parts(std::string audio, const std::optional<std::string>& language) {
    std::vector<FormPart> parts;
    parts.push_back(FormPart{"file", std::string("speech.wav"), "audio/wav", std::move(audio)});
    parts.push_back(FormPart{"model", std::nullopt, "", "whisper-1"});
    if (language) {
        const std::string_view lang = base::text::trim_unicode(*language);
        if (!lang.empty()) parts.push_back(FormPart{"language", std::nullopt, "", std::string(lang)});
    }
    return parts;
}

// The recording's bytes, or the sentence for why there are none to send.
base::Result<std::string> read_recording(const std::filesystem::path& path) {
    // The size is checked before the read, so that an oversized file is refused without being
    // loaded. The error code keeps a missing file from throwing.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return base::fail("записи нет на диске");
    if (size == 0) return base::fail("запись пустая — микрофон не дал ни одного отсчёта");
    // The bound is inclusive: 26,214,400 bytes pass, one more is refused.
    if (size > kSttMaxBytes) return base::fail(std::string(kSttTooLong));
    auto bytes = base::file_io::read_all(path);
    if (!bytes) return base::fail("запись не читается: " + base::os_error(bytes.error()).message);
    // A file that grew after it was measured is held to the same bound.
    if (bytes->size() > kSttMaxBytes) return base::fail(std::string(kSttTooLong));
    return std::move(*bytes);
}

// What the handlers of stt_run leave behind for the code after the transfer. A head status of 0 is
// read there as no answer at all.
struct Reply {
    net::HttpHead head;
    std::string body;
    // Turned false when the next piece would pass kReplyCap; the part already gathered is then
    // thrown away.
    bool body_whole = true;
    // Tells a wait that ran out here from a failure of the connection, which has a description of
    // its own.
    bool waited_out = false;
};

}  // namespace

std::string multipart_body(const std::vector<FormPart>& parts) {
    std::size_t size = 0;
    // This sum only serves the reservation: 160 bytes a part allow for boundary and header lines,
    // and the string grows by itself if a part needs more.
    for (const auto& part : parts) size += part.value.size() + 160;
    std::string out;
    out.reserve(size + 64);
    for (const auto& part : parts) {
        out += "--";
        out += kSttBoundary;
        out += "\r\n";
        out += "Content-Disposition: form-data; name=\"" + part.name + "\"";
        if (part.filename) {
            out += "; filename=\"" + *part.filename + "\"\r\n";
            out += "Content-Type: " + part.content_type;
        }
        // Ends whichever header line came last, the disposition of a text part or the content type
        // of a file part, and adds the blank line that divides headers from value.
        out += "\r\n\r\n";
        out += part.value;
        out += "\r\n";
    }
    out += "--";
    out += kSttBoundary;
    // The two dashes after the boundary mark the end of the whole body; without them a parser
    // would expect another part.
    out += "--\r\n";
    return out;
}

std::string trim_base_url(std::string_view base_url) {
    std::string_view out = base::text::trim_unicode(base_url);
    while (!out.empty() && out.back() == '/') out.remove_suffix(1);
    // The paths added to this begin with "/", so the joined address has one slash at the seam:
    // "host//" becomes "host", then "host/v1/models".
    return std::string(out);
}

std::string stt_parse_reply(const Value& reply) {
    if (!reply.is_object()) return {};
    // A "text" that is missing, not a string or blank does not end the search; "transcription" is
    // then tried in the same way.
    for (const char* name : {"text", "transcription"}) {
        auto it = reply.find(name);
        if (it == reply.end() || !it->is_string()) continue;
        const std::string_view text = base::text::trim_unicode(it->get_ref<const std::string&>());
        if (!text.empty()) return std::string(text);
    }
    return {};
}

std::string stt_error_text(unsigned status, std::string_view body) {
    // A body that is not JSON, or has no string at that place, leaves the message empty, and the
    // answer falls through to the sentence with the bare status.
    auto parsed = base::json::parse(body);
    std::string message;
    if (parsed) {
        const auto pointer = nlohmann::json::json_pointer("/error/message");
        if (parsed->contains(pointer) && (*parsed)[pointer].is_string()) {
            message = std::string(base::text::trim_unicode((*parsed)[pointer].get_ref<const std::string&>()));
        }
    }
    // Statuses 413 and 404 are settled before the server's own message is used, so their fixed
    // sentences win over it.
    if (status == 413) return std::string(kSttTooLong);
    if (status == 404) {
        return "Сервер распознавания ответил «нет такого адреса». Это не whisper-server: он отвечает по "
               "/v1/audio/transcriptions. Проверьте адрес в «Настройки → ИИ → Тувра».";
    }
    // Catches servers that report the size under another status: a 400 with "File too large" gives
    // the same sentence as a 413.
    if (base::text::lowercase(message).find("too large") != std::string::npos) return std::string(kSttTooLong);
    if (!message.empty()) return "Распознавание не удалось: " + message;
    return fmt::format("Распознавание не удалось: сервер ответил {}.", status);
}

base::Result<SttText> stt_run(const SttTranscribeArgs& args, std::stop_token stop, const SttLimits& limits) {
    auto audio = read_recording(args.path);
    if (!audio) return std::unexpected(std::move(audio.error()));
    const std::string base = trim_base_url(args.base_url);
    if (base.empty()) return base::fail(std::string(kSttNoAddress));

    net::HttpRequest request;
    request.method = "POST";
    request.url = base + std::string(kSttPath);
    request.client = net::client_for_url(request.url);
    request.headers = {{"content-type", "multipart/form-data; boundary=" + std::string(kSttBoundary)}};
    request.body = multipart_body(upload_parts(std::move(*audio), args.language));
    request.protocols = "http,https";
    request.follow_redirects = false;

    Reply reply;
    const auto sent = Clock::now();
    net::StreamHandlers handlers;
    handlers.on_head = [&](const net::HttpHead& head) {
        reply.head = head;
        return true;
    };
    handlers.on_chunk = [&](std::string_view piece) {
        // Tested before the append, so the gathered body never exceeds 16 MiB. Returning false
        // ends the transfer.
        if (reply.body.size() + piece.size() > kReplyCap) {
            reply.body_whole = false;
            return false;
        }
        reply.body.append(piece);
        return true;
    };
    handlers.on_tick = [&] {
        // The wait covers only the time until the head arrives. With the default of 120 s, a head
        // after 119 s lifts this limit, and the body may take longer.
        if (reply.head.status != 0 || Clock::now() - sent < limits.answer_wait) return true;
        reply.waited_out = true;
        return false;
    };
    auto done = net::perform(request, handlers, stop);
    // Asked first, because a cancelled transfer may also leave status 0 or a broken body and would
    // otherwise be reported as a silent server.
    if (stop.stop_requested()) return base::fail(std::string(agg::kCancelledText));
    if (reply.head.status == 0) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.answer_wait).count();
        // A transfer that ended without error but brought no head counts as no answer too. The
        // order also matters for access: `done.error()` is reached only when `done` holds an
        // error.
        const std::string why = reply.waited_out || done ? fmt::format("нет ответа за {} с", seconds)
                                                         : done.error().description;
        return base::fail(fmt::format("Сервер распознавания не отвечает по адресу {}. Запущен ли он? ({})", base, why));
    }
    // A body that could not be read whole counts as an empty one.
    if (!done || !reply.body_whole) reply.body.clear();
    const std::string text = net::body_text(net::HttpResponse{reply.head, std::move(reply.body)});
    const unsigned status = reply.head.status;
    if (status < 200 || status > 299) return base::fail(stt_error_text(status, text));
    std::string words = stt_parse_reply(agg::parse_or_null(text));
    if (words.empty()) return base::fail(std::string(kSttNoWords));
    return SttText{std::move(words), "local"};
}

bool stt_probe(std::string_view base_url, const SttLimits& limits) {
    const std::string base = trim_base_url(base_url);
    if (base.empty()) return false;
    net::HttpRequest request;
    request.url = base + std::string(kSttProbePath);
    request.client = net::client_for_url(request.url);
    request.total_timeout = limits.probe;
    request.protocols = "http,https";
    request.follow_redirects = false;
    unsigned status = 0;
    net::StreamHandlers handlers;
    // The status is all the check needs: the body is not read.
    handlers.on_head = [&](const net::HttpHead& head) {
        status = head.status;
        return false;
    };
    (void)net::perform(request, handlers);
    // The outcome of the transfer is ignored, since the head handler breaks it off on purpose. A
    // 401 or 404 still proves that a server is there; 0 means no head came, and 500 or above
    // counts as not working.
    return status != 0 && status < 500;
}

}  // namespace qn::models
