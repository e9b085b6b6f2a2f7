/*
 * Fetches the update manifest and decides whether it offers a version newer than `current`.
 * update_check collects the streamed body, gives each kind of failure its own message, and passes
 * the text to update_info_parse before comparing versions. The outcome is an error, an empty
 * optional when nothing newer is offered, or the manifest's data.
 */
#include "update/update_check.h"

#include <chrono>
#include <utility>

#include <fmt/core.h>

#include "base/json.h"
#include "base/text.h"
#include "config/build_settings.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/settings.h"
#include "update/version.h"
#include "update/wire.h"

namespace qn::update {
namespace {

constexpr std::chrono::seconds manifest_timeout{15};

using base::text::is_blank;

}  // namespace

std::string update_manifest_url() { return "https://" + net::service_host() + "/v1/update"; }

base::Result<UpdateInfo> update_info_parse(std::string_view body) {
    auto object = wire_object(body);
    if (!object) return std::unexpected(object.error());
    UpdateInfo info;
    if (auto r = wire_text(*object, "version", info.version, true); !r) return std::unexpected(r.error());
    if (auto r = wire_text(*object, "url", info.url, true); !r) return std::unexpected(r.error());
    if (auto r = wire_text(*object, "notes", info.notes); !r) return std::unexpected(r.error());
    return info;
}

base::Result<std::optional<UpdateInfo>> update_check(std::string_view current) {
    net::HttpRequest request;
    request.url = update_manifest_url();
    request.client = net::client_for_url(request.url);
    request.total_timeout = manifest_timeout;
    request.accept_compressed = true;
    // A failure after the head counts as an unreadable body, not a missing reply.
    std::optional<net::HttpHead> head;
    std::string body;
    net::StreamHandlers handlers;
    // The head is stored even when its status is refused, because the checks after the call need
    // it to tell an HTTP error from a missing reply.
    handlers.on_head = [&](const net::HttpHead& h) {
        head = h;
        return h.status >= 200 && h.status <= 299;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        body.append(chunk);
        return true;
    };
    auto sent = net::perform(request, handlers);
    if (!head) {
        return base::fail("манифест обновлений недоступен: " + (sent ? std::string("no answer") : sent.error().description));
    }
    const unsigned status = head->status;
    // Tested before `sent`, so a 404 is reported as HTTP 404 whatever perform returned after the
    // head was refused.
    if (status < 200 || status > 299) {
        return base::fail(fmt::format("манифест обновлений: HTTP {} {}", status, net::http_reason_phrase(status)));
    }
    if (!sent) return base::fail("манифест обновлений не разбирается: " + sent.error().description);
    auto info = update_info_parse(body);
    if (!info) return base::fail("манифест обновлений не разбирается: " + info.error().message);
    // A member can be present yet hold only spaces; that parses, so it is caught here, before the
    // version is compared.
    if (is_blank(info->version) || is_blank(info->url)) {
        return base::fail("манифест обновлений неполон: нужны version и url");
    }
    if (!version_newer(current, info->version)) return std::nullopt;
    // A newer version is still reported when its package kind does not fit this build's target,
    // only without a url. Since blank urls were refused above, an empty one in the result has just
    // this meaning.
    if (!package_kind_fits(info->url, config::updater_target())) info->url.clear();
    return std::move(*info);
}

}  // namespace qn::update
