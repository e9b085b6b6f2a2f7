#include "support/telemetry.h"

#include <mutex>
#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/runtime.h"
#include "base/text.h"
#include "net/http_request.h"
#include "net/settings.h"
#include "net/sha256.h"
#include "support/legal_gate.h"
#include "support/scrub.h"

namespace qn::support {

namespace {

std::mutex folder_lock;
constexpr std::chrono::seconds report_timeout{15};

struct Identity {
    std::mutex lock;
    TelemetryIdentitySource source;
    std::optional<std::string> machine;  // computed on first use
};
Identity& identity_state() {
    static auto* state = new Identity;
    return *state;
}

struct TelemetryClock {
    std::mutex lock;
    std::function<std::int64_t()> now;
};
TelemetryClock& clock_state() {
    static auto* state = new TelemetryClock;
    return *state;
}

// Never destroyed: the detached telemetry thread may still read it while the
// exit runs the static destructors.
std::optional<std::filesystem::path>& settings_folder() {
    static auto* folder = new std::optional<std::filesystem::path>;
    return *folder;
}

}  // namespace

bool consent_telemetry_on() {
    std::lock_guard lock(consent_lock());
    return legal_is_current(live_legal_state(), kTelemetryConsentDoc);
}

void set_telemetry_identity_source(TelemetryIdentitySource source) {
    Identity& state = identity_state();
    std::lock_guard lock(state.lock);
    state.source = std::move(source);
    state.machine.reset();
}

std::string machine_identifier(std::string_view application_id, const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        auto content = base::file_io::read_all(file);
        if (!content || base::text::is_blank(*content)) continue;
        return net::sha256_text(std::string(application_id) + "\n" + *content);
    }
    return "";
}

std::optional<TelemetryIdentity> telemetry_identity() {
    Identity& state = identity_state();
    std::function<std::optional<std::string>()> key_reader;
    std::string machine;
    {
        // The files are small and local; the lock keeps two first users from
        // reading them twice.
        std::lock_guard lock(state.lock);
        if (!state.machine) state.machine = machine_identifier(state.source.application_id, state.source.machine_id_files);
        machine = *state.machine;
        key_reader = state.source.account_key;
    }
    // The key store may take a while; never under the lock.
    std::optional<std::string> key = key_reader ? key_reader() : std::nullopt;
    TelemetryIdentity out{key.value_or(""), std::move(machine)};
    if (base::text::is_blank(out.key) && base::text::is_blank(out.hardware_hash)) return std::nullopt;
    return out;
}

base::json::Value telemetry_identity_json(const CrashRecord& record, const std::optional<TelemetryIdentity>& identity,
                                          const std::optional<base::json::Value>& snapshot) {
    base::json::Value body = base::json::Value::object();
    body["app_version"] = cut_chars(record.app_version, 30);
    body["error_type"] = cut_chars(scrub_user_name(record.error_type), 100);
    body["error_message"] = cut_chars(scrub_user_name(record.error_message), 3000);
    if (identity) {
        body["key"] = identity->key;
        body["hardware_hash"] = identity->hardware_hash;
    }
    if (snapshot) body["diag"] = *snapshot;
    return body;
}

void set_telemetry_settings_folder(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(folder_lock);
    settings_folder() = std::move(folder);
}

std::optional<std::filesystem::path> telemetry_app_dir() {
    std::optional<std::filesystem::path> folder;
    {
        std::lock_guard lock(folder_lock);
        folder = settings_folder();
    }
    if (!folder || folder->empty()) return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return std::nullopt;
    return folder;
}

std::int64_t unix_now_secs() { return unix_now_secs(std::chrono::system_clock::now()); }

std::int64_t unix_now_secs(std::chrono::system_clock::time_point now) {
    const auto since = now.time_since_epoch();
    if (since.count() < 0) return 0;
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

std::int64_t telemetry_now() {
    std::function<std::int64_t()> now;
    {
        std::lock_guard lock(clock_state().lock);
        now = clock_state().now;
    }
    return now ? now() : unix_now_secs();
}

void set_telemetry_clock(std::function<std::int64_t()> clock) {
    std::lock_guard lock(clock_state().lock);
    clock_state().now = std::move(clock);
}

std::uint64_t random_between(std::uint64_t low, std::uint64_t high) {
    return random_between(low, high, std::chrono::system_clock::now());
}

std::uint64_t random_between(std::uint64_t low, std::uint64_t high, std::chrono::system_clock::time_point now) {
    if (high <= low) return low;
    using ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    const auto since = std::chrono::duration_cast<ticks>(now.time_since_epoch()).count();
    const std::uint64_t ns = since < 0 ? 0 : static_cast<std::uint64_t>(since % 10'000'000) * 100;
    return low + ns % (high - low + 1);
}

base::Result<unsigned> telemetry_post(std::string_view path, std::string body) {
    net::HttpRequest request;
    request.method = "POST";
    const std::string base_url = "https://" + net::service_host();
    request.url = base_url + std::string(path);
    request.client = net::client_for_url(base_url);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(report_timeout);
    // Shut-down cuts the request short rather than leaving it to the exit.
    auto reply = net::send(request, base::Runtime::global().stop_token());
    if (!reply) return base::fail(reply.error().description);
    return reply->status();
}

std::string cut_chars(std::string_view text, std::size_t n) { return std::string(base::text::cut_chars(text, n)); }

}  // namespace qn::support
