/*
 * Decides which encoder build to use. fetch_ffmpeg_manifest asks the service with one GET, reads
 * the JSON reply and takes it only if build_usable agrees; otherwise it answers with the built-in
 * build. The built-in values are loaded on first use, kept behind a mutex and changed afterwards
 * only through configure_builtin_build.
 */
#include "media/encoder/build_manifest.h"

#include <charconv>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "base/json.h"
#include "base/text.h"
#include "config/build_settings.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/netlog.h"
#include "net/routes.h"
#include "net/settings.h"

namespace qn::media {

namespace {

using base::json::Value;

// Sizes the `seen` table in read_object and limits the array in read_array. A new member needs
// this count, a case in read_member and a key in member_index changed together.
constexpr std::size_t manifest_members = 4;

// On a value of the wrong type `into` stays as it was and the false answer makes the readers below
// drop the whole manifest.
bool read_text(const Value& value, std::string& into) {
    auto text = base::json::as_string(value);
    if (!text) return false;
    into = std::move(*text);
    return true;
}

bool read_size(const Value& value, std::uint64_t& into) {
    auto size = base::json::as_u64(value);
    if (!size) return false;
    into = *size;
    return true;
}

// Member `index` of the build in manifest order.
bool read_member(std::size_t index, const Value& value, FfmpegBuild& build) {
    switch (index) {
        case 0:
            return read_text(value, build.version);
        case 1:
            return read_text(value, build.url);
        case 2:
            return read_text(value, build.sha256);
        default:
            return read_size(value, build.size);
    }
}

// The answers are the positions of the array form and the case numbers of read_member, so one
// order serves both forms.
std::optional<std::size_t> member_index(std::string_view key) {
    if (key == "version") return 0;
    if (key == "url") return 1;
    if (key == "sha256") return 2;
    if (key == "size" || key == "bytes") return 3;
    return std::nullopt;
}

// Unknown keys are skipped, but a known key with a wrong type spoils the whole object. Missing
// keys keep their defaults: {} reads as an empty build, which ask_service then refuses through
// build_usable. {"size": 1, "bytes": 2} hits index 3 twice and gives none.
std::optional<FfmpegBuild> read_object(const Value& object) {
    FfmpegBuild build;
    bool seen[manifest_members] = {};
    for (const auto& [key, value] : object.items()) {
        const auto index = member_index(key);
        if (!index) continue;
        // "size" and "bytes" name one member: both at once is a repeat.
        if (seen[*index] || !read_member(*index, value, build)) return std::nullopt;
        seen[*index] = true;
    }
    return build;
}

// Values go by position, and a shorter array leaves the rest at their defaults: two strings set
// version and url, while the digest stays empty.
std::optional<FfmpegBuild> read_array(const Value& array) {
    if (array.size() > manifest_members) return std::nullopt;
    FfmpegBuild build;
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (!read_member(i, array[i], build)) return std::nullopt;
    }
    return build;
}

// An empty variable counts as unset, so it cannot blank out a value of the build.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

BuiltinBuildSettings settings_from_build_and_environment() {
    BuiltinBuildSettings s = config::builtin_encoder_build();
    if (auto v = env_text("QN_FFMPEG_BUILD_VERSION")) s.version = *v;
    if (auto v = env_text("QN_FFMPEG_BUILD_PATH")) s.path = *v;
    if (auto v = env_text("QN_FFMPEG_BUILD_SHA256")) s.sha256 = *v;
    if (auto v = env_text("QN_FFMPEG_BUILD_SIZE")) {
        std::uint64_t size = 0;
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), size);
        // The number must fill the whole text: "123abc" stops at "a" and an overflowing number
        // sets ec, and both leave the build's size in place.
        if (ec == std::errc() && end == v->data() + v->size()) s.size = size;
    }
    return s;
}

std::mutex settings_mutex;
// None means not loaded yet; the next builtin_build_settings call fills it. Read and written only
// under settings_mutex.
std::optional<BuiltinBuildSettings> configured;

// Every failure gives none, and only a status outside 2xx is journaled here with its number;
// fetch_ffmpeg_manifest adds its own line for all of them.
std::optional<FfmpegBuild> ask_service() {
    auto reply = net::send(tool_request(ffmpeg_manifest_url()));
    if (!reply) return std::nullopt;
    if (reply->status() < 200 || reply->status() > 299) {
        net::netlog_push(fmt::format("ffmpeg: сервер ответил {}", reply->status()));
        return std::nullopt;
    }
    auto build = read_ffmpeg_manifest(reply->body);
    if (!build || !build_usable(*build)) return std::nullopt;
    return build;
}

}  // namespace

net::HttpRequest tool_request(std::string url) {
    net::HttpRequest request;
    // The route is looked up when the request is built, so a request kept for later would still
    // carry the client chosen earlier.
    request.client = net::route_last_working() == net::kRoutePinned ? net::service_client_pinned()
                                                                     : net::service_client_default();
    request.url = std::move(url);
    request.headers.emplace_back("User-Agent", std::string(tool_user_agent));
    return request;
}

// Version and size are not looked at: a build with an empty version or size 0 still passes.
bool build_usable(const FfmpegBuild& build) {
    return !base::text::trim_unicode(build.url).empty() && !base::text::trim_unicode(build.sha256).empty();
}

std::optional<FfmpegBuild> read_ffmpeg_manifest(std::string_view text) {
    auto value = base::json::parse(text);
    if (!value) return std::nullopt;
    if (value->is_object()) return read_object(*value);
    if (value->is_array()) return read_array(*value);
    return std::nullopt;
}

std::string ffmpeg_manifest_url() {
    return fmt::format("https://{}/v1/ffmpeg?target={}&arch={}", net::service_host(), config::updater_target(),
                       config::updater_arch());
}

// The environment is read on the first call only, so a later change to it shows up only after
// configure_builtin_build is given none. The copy is made under the lock, and the caller can use
// it freely afterwards.
BuiltinBuildSettings builtin_build_settings() {
    std::lock_guard lock(settings_mutex);
    if (!configured) configured = settings_from_build_and_environment();
    return *configured;
}

void configure_builtin_build(std::optional<BuiltinBuildSettings> settings) {
    std::lock_guard lock(settings_mutex);
    configured = std::move(settings);
}

FfmpegBuild builtin_ffmpeg_build() {
    const auto s = builtin_build_settings();
    // The values are set by position and follow the member order of FfmpegBuild. Nothing is put
    // between host and path, so the path must bring its own leading slash.
    return {s.version, "https://" + net::service_host() + s.path, s.sha256, s.size};
}

FfmpegBuild fetch_ffmpeg_manifest() {
    if (auto offered = ask_service()) return std::move(*offered);
    net::netlog_push("ffmpeg: ручка не ответила — берётся встроенная тройка");
    return builtin_ffmpeg_build();
}

}  // namespace qn::media
