/*
 * Sorts a transport failure into one of six short codes and words it for the user. libcurl's
 * numeric code is asked first; where it is not telling, the description is searched for known
 * phrases in a fixed order. Both functions that produce text for the user rest on that same
 * classification, so a failure gets one code wherever it is shown.
 */
#include "net/classify.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <initializer_list>

#include "base/text.h"

namespace qn::net {
namespace {

// A plain substring search: needles must be in lower case, because the text has been lowered, and
// a short one also matches inside a longer word.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (auto n : needles) {
        if (text.find(n) != std::string_view::npos) return true;
    }
    return false;
}

// libcurl's own codes, where they say it plainly.
std::string_view by_code(int code) {
    switch (static_cast<CURLcode>(code)) {
        case CURLE_OPERATION_TIMEDOUT:
            return "net:timeout";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
            return "net:cert";
        // A proxy whose name does not resolve counts as a name failure too.
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "net:dns";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
            return "net:tls";
        // A connection that breaks while sending or receiving shares the code of one that was
        // never made.
        case CURLE_COULDNT_CONNECT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return "net:connect";
        default:
            // The empty view sends classify_net_error on to the description.
            return {};
    }
}

}  // namespace

std::string classify_error_text(std::string_view description) {
    const std::string text = base::text::lowercase(description);
    // The order of the tests settles texts that fit several: "TLS handshake timed out" is a
    // timeout, not "net:tls".
    if (contains_any(text, {"timed out", "timeout"})) return "net:timeout";
    // Certificates come before the TLS words, since "SSL certificate problem" holds both and the
    // narrower code should win.
    if (contains_any(text, {"certificate", "cert ", "сертификат", "untrusted", "not trusted", "hostname mismatch",
                            "cn name does not match"})) {
        return "net:cert";
    }
    if (contains_any(text, {"dns", "failed to lookup address", "no such host", "name or service not known",
                            "could not resolve"})) {
        return "net:dns";
    }
    // "sec_e_" is the lowered prefix of the status names of Windows' own TLS library.
    if (contains_any(text, {"handshake", "tls", "ssl", "sec_e_"})) return "net:tls";
    if (contains_any(text, {"connection refused", "connection reset", "connection aborted", "unreachable",
                            "os error 10061", "os error 10060"})) {
        return "net:connect";
    }
    return "net:other";
}

std::string classify_net_error(const TransportError& error) {
    if (auto code = by_code(error.code); !code.empty()) return std::string(code);
    return classify_error_text(error.description);
}

std::string user_failure_detail(const TransportError& error) {
    // Any byte from 0x80 up marks text beyond ASCII, as Cyrillic in UTF-8 is. Without the cast
    // such a byte would be negative where char is signed, and the test would fail.
    const bool own_words = std::any_of(error.description.begin(), error.description.end(),
                                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    return own_words ? error.description : classify_net_error(error);
}

std::string transport_words(const TransportError& error) {
    const std::string code = classify_net_error(error);
    if (code == "net:connect") return "по этому адресу никто не отвечает — сервер не запущен или слушает другой порт";
    if (code == "net:dns") return "имя сервера не нашлось";
    if (code == "net:timeout") return "сервер не ответил вовремя";
    if (code == "net:cert") return "сертификат сервера не принят";
    if (code == "net:tls") return "защищённое соединение не установилось";
    // Only "net:other" gets this far, where the description says more than the code.
    return error.description;
}

}  // namespace qn::net
