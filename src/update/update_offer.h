#pragma once
// The update offer: whether the self-updater's manifest on the maker's
// service has a newer package for this system. Reads, never installs.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "net/http_request.h"

namespace qn::update {

struct UpdateOffer {
    std::string version;
    std::string notes;
    std::string url;
    static constexpr auto fields = std::tuple{base::field("version", &UpdateOffer::version),
                                              base::field("notes", &UpdateOffer::notes),
                                              base::field("url", &UpdateOffer::url)};
};

// The manifest's entry for this system, as the self-updater needs it.
struct OfferEntry {
    std::string version;
    std::string notes;
    std::string url;
    std::string signature;
};

struct UpdateOfferArgs {
    std::string current;
    static constexpr auto fields = std::tuple{base::field("current", &UpdateOfferArgs::current)};
};

// "linux-x86_64": this system's key among the manifest's platforms.
std::string platform_key();
// "/v1/updater/linux/x86_64/{current}", `current` inserted as given.
std::string updater_path(std::string_view current);

// Judges one answer of the manifest against the trimmed current version:
// 204, no entry for this system, a blank url or signature, nothing newer or a
// package of another system (journal line) give none; another status outside
// 2xx "http:{status}"; an unreadable body "net:parse".
base::Result<std::optional<OfferEntry>> choose_offer(const net::HttpResponse& response, std::string_view current);

// The command's body: one service call, then choose_offer.
base::Result<std::optional<UpdateOffer>> update_offer_check(std::string_view current);

}  // namespace qn::update
