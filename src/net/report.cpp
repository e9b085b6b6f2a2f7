/*
 * Builds a multi-line text about the network state from live checks and remembered state.
 * net_report moves the work to the blocking pool, where network_report adds the lines one after
 * another; dns_check and tls_probe do the slow part. tls_probe resolves, connects and hands the
 * open socket to handshake, which ends in an issuer text or a failure text. The probes return
 * their failures as readable strings, so one failed probe still leaves a full report. The probe
 * limits are shared between threads, guarded by one mutex.
 */
#include "net/report.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "base/fd.h"
#include "base/json.h"
#include "base/net_socket.h"
#include "base/runtime.h"
#include "base/system_name.h"
#include "base/text.h"
#include "net/cooldown.h"
#include "net/netlog.h"
#include "net/proxy.h"
#include "net/routes.h"
#include "net/settings.h"

namespace qn::net {
namespace {

std::mutex& limits_mutex() {
    static std::mutex m;
    return m;
}

ProbeLimits& limits_slot() {
    static ProbeLimits limits;
    return limits;
}

// Returns a copy, so the mutex is not held while a probe waits on the network.
ProbeLimits limits() {
    std::lock_guard lock(limits_mutex());
    return limits_slot();
}

struct Resolved {
    std::vector<base::net_socket::Address> addresses;  // resolver order
    std::string error;                                  // empty: resolved
};

// The resolver has no deadline of its own: it runs on its own thread and a
// lookup that outlives the limit is left to finish alone.
Resolved resolve_bounded(const std::string& host, unsigned port, std::chrono::milliseconds limit) {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        Resolved result;
    };
    // Owned by both sides: after a time-out the caller returns while the detached thread still has
    // to lock this mutex and store its result. Locals of the caller would be gone by then.
    auto shared = std::make_shared<Shared>();
    std::thread([shared, host, port] {
        // The lookup runs without the lock. wait_for must take the mutex again before it can
        // return, so a lock held here would stretch the limit to the length of the lookup.
        Resolved r;
        if (auto found = base::net_socket::resolve(host, port)) {
            r.addresses = std::move(*found);
        } else {
            r.error = found.error().message;
        }
        std::lock_guard lock(shared->m);
        shared->result = std::move(r);
        shared->done = true;
        shared->cv.notify_all();
    }).detach();
    std::unique_lock lock(shared->m);
    // The predicate covers a lookup that finished before the wait began, whose notification nobody
    // heard, as well as spurious wake-ups.
    if (!shared->cv.wait_for(lock, limit, [&] { return shared->done; })) {
        Resolved late;
        late.error = "время ожидания истекло";
        return late;
    }
    return shared->result;
}

std::string os_error_text(int errnum) { return base::os_error(errnum).message; }

// Takes the oldest entry of the thread's OpenSSL queue and drops the rest, so that they can't be
// blamed on a later call. With an empty queue errno is the only source left.
std::string openssl_error_text() {
    const unsigned long code = ERR_get_error();
    if (code == 0) return errno != 0 ? os_error_text(errno) : std::string("unknown error");
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

// The verification result is asked first, because it names the exact certificate problem, while
// the error queue has only a general handshake failure. SSL_get_error must run before
// openssl_error_text, since it inspects the queue which that function empties.
std::string handshake_failure(SSL* ssl, int rc) {
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) return X509_verify_cert_error_string(verify);
    const int kind = SSL_get_error(ssl, rc);
    // Peeking leaves the entry in place for openssl_error_text below.
    if (kind == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return "время ожидания истекло";
        return errno != 0 ? os_error_text(errno) : std::string("соединение закрыто");
    }
    return openssl_error_text();
}

// OPENSSL_free is a macro and can't be passed as a deleter, so this calls the function behind it.
struct OpenSslFree {
    void operator()(unsigned char* p) const { CRYPTO_free(p, __FILE__, __LINE__); }
};

// Reads the issuer by searching the certificate's DER bytes instead of walking its structure. It
// relies on X.509 placing the issuer name before the subject name, as der_find_string looks at the
// first match only.
std::string issuer_text(SSL* ssl) {
    std::unique_ptr<X509, decltype(&X509_free)> cert(SSL_get1_peer_certificate(ssl), &X509_free);
    if (!cert) return "рукопожатие удалось, издателя прочитать не удалось";
    // A null pointer makes i2d_X509 allocate the buffer itself. The caller then has to free it,
    // which `owned` does; `bytes` only views it.
    unsigned char* der = nullptr;
    const int length = i2d_X509(cert.get(), &der);
    if (length <= 0) return "рукопожатие удалось, издателя прочитать не удалось";
    std::unique_ptr<unsigned char, OpenSslFree> owned(der);
    const std::span<const std::uint8_t> bytes(der, static_cast<std::size_t>(length));
    static constexpr std::uint8_t kOrg[] = {0x06, 0x03, 0x55, 0x04, 0x0A};
    static constexpr std::uint8_t kCommon[] = {0x06, 0x03, 0x55, 0x04, 0x03};
    const auto org = der_find_string(bytes, kOrg);
    const auto common = der_find_string(bytes, kCommon);
    if (org && common) return "рукопожатие удалось, издатель: " + *org + " / " + *common;
    if (org || common) return "рукопожатие удалось, издатель: " + (org ? *org : *common);
    return "рукопожатие удалось, издателя прочитать не удалось";
}

// "%Y-%m-%d %H:%M:%S %z" of the local time now.
std::string report_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct; localtime would use a static one that other threads
    // can overwrite.
    localtime_r(&now, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

// The handshake over an open connection, the service host as the server name.
std::string handshake(base::Fd fd, const std::string& host_name, const ProbeLimits& bounds) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    if (!ctx) return "криптобиблиотека недоступна: " + openssl_error_text();
    const auto settings = service_settings();
    // A configured CA file replaces the system's default trust paths, it does not add to them.
    if (!settings.ca_file.empty()) {
        if (SSL_CTX_load_verify_locations(ctx.get(), settings.ca_file.c_str(), nullptr) != 1) {
            return "криптобиблиотека недоступна: " + openssl_error_text();
        }
    } else if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
        return "криптобиблиотека недоступна: " + openssl_error_text();
    }
    // With this mode a certificate that fails verification aborts SSL_connect; a client's default
    // mode would let the handshake finish.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), &SSL_free);
    if (!ssl) return "криптобиблиотека недоступна: " + openssl_error_text();
    // SSL_set_tlsext_host_name is a macro with a C cast.
    SSL_ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(host_name.c_str()));
    // Makes the name part of the verification. Without it a valid certificate issued for some
    // other host would be accepted.
    SSL_set1_host(ssl.get(), host_name.c_str());
    base::net_socket::limit_io(fd, bounds.handshake);
    SSL_set_fd(ssl.get(), fd.get());
    // SSL_get_error and handshake_failure read the queue and errno after a failure, so leftovers
    // of earlier calls must go first or they would be reported as this handshake's error.
    ERR_clear_error();
    errno = 0;
    const int rc = SSL_connect(ssl.get());
    if (rc != 1) return "рукопожатие не удалось: " + handshake_failure(ssl.get(), rc);
    return issuer_text(ssl.get());
}

}  // namespace

// A probe already under way keeps the copy it took; new limits count from the next call of
// limits().
void set_probe_limits(ProbeLimits probe_limits) {
    std::lock_guard lock(limits_mutex());
    limits_slot() = probe_limits;
}

// Example with a 5-byte prefix at index 0, followed by 0C 03 41 42 43: `at` is 5, der[5] is the
// string's type byte, der[6] gives length 3, and the text "ABC" starts at index 7. The end, 5 + 2
// + 3 = 10, must not pass der.size().
std::optional<std::string> der_find_string(std::span<const std::uint8_t> der, std::span<const std::uint8_t> prefix) {
    if (prefix.empty() || der.size() < prefix.size()) return std::nullopt;
    const auto it = std::search(der.begin(), der.end(), prefix.begin(), prefix.end());
    if (it == der.end()) return std::nullopt;
    const auto at = static_cast<std::size_t>(it - der.begin()) + prefix.size();
    if (at + 2 > der.size()) return std::nullopt;
    const std::size_t length = der[at + 1];
    // In DER a length byte above 127 announces a multi-byte length, which is not read here. An
    // empty string counts as not found.
    if (length < 1 || length > 127 || at + 2 + length > der.size()) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(der.data() + at + 2), length);
    if (!base::text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

// Either source may be missing: the comma appears only when both are there, and the fixed text at
// the end is used when nothing remains after trimming.
std::string os_version_text() {
    std::string text = base::os_release_name();
    if (const auto kernel = base::system_name()) {
        if (!text.empty()) text += ", ";
        text += fmt::format("{} {} {}", kernel->sysname, kernel->release, kernel->machine);
    }
    text = std::string(base::text::trim_unicode(base::text::to_valid_utf8(text)));
    return text.empty() ? std::string("linux x86_64") : text;
}

std::string dns_check() {
    const auto r = resolve_bounded(service_host_name(), 443, limits().resolve);
    if (!r.error.empty()) return "имя не разрешилось: " + r.error;
    if (r.addresses.empty()) return "имя разрешилось в пустоту";
    std::string out;
    for (std::size_t i = 0; i < r.addresses.size(); ++i) {
        if (i > 0) out += ", ";
        out += r.addresses[i].text;
    }
    return out;
}

// Checks the way that worked last: if that was the pinned route and an address is set, it connects
// there, but the certificate is still checked against the service host name. Only the first
// resolved address is tried. The limits are read once, so a change midway can't mix old and new
// values.
std::string tls_probe() {
    const ProbeLimits bounds = limits();
    const auto settings = service_settings();
    const std::string host_name = service_host_name();
    const bool pinned = route_last_working() == kRoutePinned && !settings.pinned_address.empty();
    const auto r = resolve_bounded(pinned ? settings.pinned_address : host_name, service_port(), bounds.resolve);
    if (!r.error.empty() || r.addresses.empty()) return "адрес не разрешился";
    auto fd = base::net_socket::connect_within(r.addresses.front(), bounds.connect);
    if (!fd) return "соединение не установилось: " + fd.error().message;
    return handshake(std::move(*fd), host_name, bounds);
}

// Blocks for the sum of its probes, which run one after another. dns_check and tls_probe each do
// their own lookup, so with the default limit of 10 s the name resolution alone can take 20 s.
std::string network_report() {
    std::string out;
    auto line = [&](std::string_view text) {
        out += text;
        out += '\n';
    };
    line("QN Veduzade — отчёт о сети");
    line(fmt::format("версия: {}", app_version()));
    line(fmt::format("система: {}", os_version_text()));
    line(fmt::format("время: {}", report_time_text()));
    line(fmt::format("имя: {}", service_host()));
    line(fmt::format("разрешение имени: {}", dns_check()));
    line(fmt::format("прокси: {}", proxy_summary()));
    line(fmt::format("сертификат: {}", tls_probe()));
    // Before any route has answered, the remembered value is kNoRoute, route_info gives nullopt
    // and the line says "ни одна".
    const auto route = route_info(route_last_working());
    line(fmt::format("точка входа, сработавшая последней: {}", route ? route->label : std::string_view("ни одна")));
    const auto left = cooldown_left(service_host());
    line(left >= 1 ? fmt::format("остывание: {} с до следующей попытки", left) : std::string("остывание: нет"));
    line("");
    line("последние строки сетевого журнала:");
    const auto tail = netlog_tail(20);
    if (tail.empty()) line("  (пусто — запросов в этом сеансе не было)");
    for (const auto& l : tail) line("  " + l);
    return out;
}

void net_report(std::function<void(base::Result<base::json::Value>)> done) {
    // Held through a shared pointer because both the queued task and the refusal branch below need
    // the callback. It runs on the pool, or on the caller's thread before this function returns if
    // the task was not queued.
    auto shared = std::make_shared<std::function<void(base::Result<base::json::Value>)>>(std::move(done));
    const bool queued = base::Runtime::global().spawn_blocking([shared] {
        std::string text;
        // Only the building is guarded. The callback is called after the try block, so an
        // exception from it can't lead to a second call.
        try {
            text = network_report();
        } catch (...) {
            text = "отчёт собрать не удалось";
        }
        (*shared)(base::json::Value(text));
    });
    if (!queued) (*shared)(base::json::Value(std::string("отчёт собрать не удалось")));
}

}  // namespace qn::net
