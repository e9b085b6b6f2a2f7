#pragma once
// The two questions everything that depends on consent asks of the consent
// state: is a document accepted at its current version, and what must the
// interface show or ask again. Both work on a copy (or on the live state
// while the caller holds the consent lock) and take no lock themselves.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "support/legal.h"

namespace qn::support {

// A full copy of the live state, taken under the consent lock; the copy has
// no path, so it is never saved.
LegalFile legal_snapshot();

// Accepted, for "license" and "offer" at least at "1.1", and not below the
// published version when one is published.
bool legal_is_current(const LegalFile& state, std::string_view doc);

// The consent state as the interface sees it.
struct LegalSummary {
    std::map<std::string, Acceptance> accepted;
    std::map<std::string, std::string> models;
    std::map<std::string, std::optional<std::string>> versions;
    std::map<std::string, std::string> urls;
    std::string embedded;
    std::size_t pending = 0;
    bool needs_license = true;
    bool needs_offer = true;
    bool license_before = false;
    bool needs_transitional = false;
    std::vector<std::string> stale;  // of "consent_telemetry", "consent_mailing", in that order
    std::vector<std::string> reask;
    bool crash_anon = true;

    bool operator==(const LegalSummary&) const = default;
};

LegalSummary legal_summary(const LegalFile& state);
// The members in the order above; versions without a value as null.
base::json::Record legal_summary_json(const LegalSummary& summary);

}  // namespace qn::support
