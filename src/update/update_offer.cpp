/*
 * Asks the service whether a newer package exists for this system and reduces the answer to one
 * entry or to none. A check builds the path, makes one service call and hands the response to
 * choose_offer, which reads the body and then filters by platform, version and package kind, in
 * that order. Since choose_offer takes a ready response, the self-updater passes it the answer of
 * its own request and both follow the same rules. The signature stays in OfferEntry for the
 * self-updater; UpdateOffer leaves it out.
 */
#include "update/update_offer.h"

#include <fmt/core.h>

#include "base/text.h"
#include "config/build_settings.h"
#include "net/netlog.h"
#include "net/service_call.h"
#include "update/version.h"
#include "update/wire.h"

namespace qn::update {
namespace {

using base::json::Value;

struct WirePlatform {
    std::string signature;
    std::string url;
};

struct WireOffer {
    std::string version;
    std::string notes;
    // Empty when no platform name equals platform_key(); choose_offer takes that as no update, not
    // as an error.
    std::optional<WirePlatform> ours;
};

base::Result<WirePlatform> read_platform(const Value& value) {
    if (!value.is_object()) return std::unexpected(base::json::invalid_type(value, "a map"));
    WirePlatform platform;
    // An absent signature or url is no error here and leaves the text empty; choose_offer later
    // finds it blank and offers nothing. A member that is not a string does fail the whole
    // manifest.
    if (auto r = wire_text(value, "signature", platform.signature); !r) return std::unexpected(r.error());
    if (auto r = wire_text(value, "url", platform.url); !r) return std::unexpected(r.error());
    return platform;
}

// Every platform value must read, though only ours is kept.
base::Result<WireOffer> read_offer(std::string_view body) {
    auto object = wire_object(body);
    if (!object) return std::unexpected(object.error());
    WireOffer offer;
    if (auto r = wire_text(*object, "version", offer.version); !r) return std::unexpected(r.error());
    if (auto r = wire_text(*object, "notes", offer.notes); !r) return std::unexpected(r.error());
    const auto platforms = object->find("platforms");
    if (platforms == object->end()) return offer;
    if (!platforms->is_object()) return std::unexpected(base::json::invalid_type(*platforms, "a map"));
    const std::string key = platform_key();
    for (const auto& [name, value] : platforms->items()) {
        auto platform = read_platform(value);
        if (!platform) return std::unexpected(platform.error());
        if (name == key) offer.ours = std::move(*platform);
    }
    return offer;
}

using base::text::is_blank;

}  // namespace

std::string platform_key() { return fmt::format("{}-{}", config::updater_target(), config::updater_arch()); }

std::string updater_path(std::string_view current) {
    return fmt::format("/v1/updater/{}/{}/{}", config::updater_target(), config::updater_arch(), current);
}

base::Result<std::optional<OfferEntry>> choose_offer(const net::HttpResponse& response, std::string_view current) {
    const unsigned status = response.status();
    if (status == 204) return std::nullopt;
    if (status < 200 || status > 299) return base::fail(fmt::format("http:{}", status));
    auto offer = read_offer(response.body);
    // The reader's own description is dropped, so callers get the same short code for each kind of
    // unreadable body.
    if (!offer) return base::fail("net:parse");
    if (!offer->ours || is_blank(offer->ours->signature) || is_blank(offer->ours->url)) return std::nullopt;
    // A manifest without a version gets this far with an empty text, which counts as version 0 and
    // so is never newer.
    if (!version_newer(current, offer->version)) return std::nullopt;
    const std::string_view system = config::updater_target();
    if (!package_kind_fits(offer->ours->url, system)) {
        net::netlog_push(
            fmt::format("обновление: {} не для этой системы ({}) — пропущено", offer->ours->url, system));
        return std::nullopt;
    }
    return OfferEntry{std::move(offer->version), std::move(offer->notes), std::move(offer->ours->url),
                      std::move(offer->ours->signature)};
}

base::Result<std::optional<UpdateOffer>> update_offer_check(std::string_view current) {
    const std::string trimmed(base::text::trim_unicode(current));
    net::ServiceCall call;
    call.label = "проверка обновления";
    call.path = updater_path(trimmed);
    auto response = net::service_call(call);
    if (!response) return std::unexpected(response.error());
    auto entry = choose_offer(*response, trimmed);
    if (!entry) return std::unexpected(entry.error());
    // The outer result is already known to hold a value; this tests the optional inside it, where
    // empty means the check worked and found nothing.
    if (!*entry) return std::nullopt;
    return UpdateOffer{std::move((*entry)->version), std::move((*entry)->notes), std::move((*entry)->url)};
}

}  // namespace qn::update
